#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/engine/host/api_error.hpp"

namespace velmora::engine {

// One alert rule: its threshold and the channels it goes out on.
struct Rule {
    double value = 0;
    bool computer = false;
    bool email = false;
    bool telegram = false;

    friend bool operator==(const Rule&, const Rule&) = default;
};

// The alert rules by name (kept in byte order of the names) and the delivery rhythm: "now",
// "day" (a digest at 09:00) or "week" (a digest on Mondays at 09:00).
struct Alerts {
    std::map<std::string, Rule> rules;
    std::string when = "now";

    friend bool operator==(const Alerts&, const Alerts&) = default;
};

// The user's recorded permission for Google Play searches.
struct PlayConsent {
    std::string kind;  // "notice" or "own"
    std::uint32_t version = 0;
    std::string at;  // RFC 3339 time it was given

    friend bool operator==(const PlayConsent&, const PlayConsent&) = default;
};

// Everything the user decides about how the engine works. A plain value: copies share nothing.
// The field order is the member order of the stored text.
struct Settings {
    std::string check_at = "06:00";            // checkAt
    std::int64_t apps_every = 1;               // appsEvery
    std::int64_t rivals_every = 1;             // rivalsEvery
    std::int64_t ideas_every = 7;              // ideasEvery
    bool catch_up = true;                      // catchUp
    bool on_battery = false;                   // onBattery
    bool shared_results = true;                // sharedResults
    bool backup_daily = true;                  // backupDaily
    std::optional<std::string> backup_folder;  // backupFolder
    bool start_with_computer = false;          // startWithComputer
    bool keep_running = true;                  // keepRunning
    bool close_asked = false;                  // closeAsked
    std::string country = "us";                // country
    bool translate_with_ai = true;             // translateWithAi
    bool auto_update = true;                   // autoUpdate
    bool crash_reports = false;                // crashReports
    bool remote_alerts = true;                 // remoteAlerts
    bool ai_on = true;                         // aiOn
    bool ai_read = true;                       // aiRead
    bool ai_write = true;                      // aiWrite
    bool ai_remove = false;                    // aiRemove
    std::uint16_t ai_port = 4790;              // aiPort
    bool onboarded = false;                    // onboarded
    Alerts alerts;                             // alerts
    std::string play_ranks = "off";            // playRanks
    std::optional<PlayConsent> play_consent;   // playConsent
    std::optional<std::string> play_proxy;     // playProxy

    friend bool operator==(const Settings&, const Settings&) = default;
};

// The nine built-in rules, each on the computer channel only, and "now".
Alerts default_alerts();
Settings default_settings();

// The names of the built-in rules, in byte order.
inline constexpr std::string_view kAlertRuleNames[] = {
    "chart", "left", "move", "passed", "rating", "review", "rival", "suggest", "top"};

// Reads a stored settings text: one JSON value with only white space after it; an object by
// member name (unknown names skipped, a name twice refused, missing members from the defaults)
// or an array of the values in field order. Every member must have its field's JSON type;
// nothing is converted.
std::expected<Settings, JsonError> parse_settings(std::string_view text);

// Reads an already parsed value by the same rules (the failure has no position).
std::expected<Settings, JsonError> settings_from_value(const nlohmann::json& value);
std::expected<Settings, JsonError> settings_from_value(const nlohmann::ordered_json& value);

// The record as a JSON object with the 27 members in field order and the stored value forms.
nlohmann::ordered_json settings_to_value(const Settings& settings);

// The stored form: one line of compact JSON, members in field order.
std::string stored_settings_text(const Settings& settings);

// The answer form of the record (member order carries no meaning).
nlohmann::json serialize_settings(const Settings& settings);

// {"kind","version","at"}.
nlohmann::json serialize_play_consent(const PlayConsent& consent);

}  // namespace velmora::engine
