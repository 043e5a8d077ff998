/*
 * Turns settings into JSON and back, with one strict reader behind both stored text and JSON
 * values. Reading starts from the defaults, so a setting that is absent keeps its default, and the
 * nested records go through the same routine, which takes an object or an array. A member path
 * follows the nesting; a failure in a JSON value is reported by that path, a failure in text by
 * line and column. Writing goes through one ordered builder, which the text and the plain JSON
 * form both use. Values are not brought into range here: normalize_settings does that.
 */
#include "velmora/engine/host/settings.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "velmora/core/json/strict_json.hpp"

namespace velmora::engine {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// The 27 member names in field order.
constexpr std::array<std::string_view, 27> kFields = {
    "checkAt",      "appsEvery",     "rivalsEvery", "ideasEvery",      "catchUp",
    "onBattery",    "sharedResults", "backupDaily", "backupFolder",    "startWithComputer",
    "keepRunning",  "closeAsked",    "country",     "translateWithAi", "autoUpdate",
    "crashReports", "remoteAlerts",  "aiOn",        "aiRead",          "aiWrite",
    "aiRemove",     "aiPort",        "onboarded",   "alerts",          "playRanks",
    "playConsent",  "playProxy",
};

using core::StrictJsonReader;

// Handed to the reader as the expected type; for an array that is too long the size is added, as
// in "struct Rule with 4 elements".
constexpr std::string_view kSettingsExpected = "struct Settings";
constexpr std::string_view kAlertsExpected = "struct Alerts";
constexpr std::string_view kRuleExpected = "struct Rule";
constexpr std::string_view kConsentExpected = "struct PlayConsent";

// The member names down to the value being read. A failed read leaves it as it stood, naming
// the member whose value did not read.
using MemberPath = std::vector<std::string>;

// Reads an object by member name (unknown names skipped, a known name twice refused) or an
// array of at most `names.size()` values in field order; `set(i)` reads the value of field i.
template <std::size_t N, class Set>
void read_record(StrictJsonReader& r, MemberPath& path, std::string_view expected,
                 const std::array<std::string_view, N>& names, Set set,
                 std::array<bool, N>* seen_out = nullptr) {
    std::array<bool, N> seen{};
    const char c = r.peek_value();
    if (c == '{') {
        r.begin_object(expected);
        bool first = true;
        while (auto key = r.next_key(first)) {
            const auto it = std::find(names.begin(), names.end(), *key);
            if (it == names.end()) {
                // The value of an unknown name must still be consumed, or the next key would be
                // looked for in the middle of it.
                r.colon();
                r.skip_value();
                continue;
            }
            const auto i = static_cast<std::size_t>(it - names.begin());
            if (seen[i]) {
                r.duplicate(*key);
            }
            seen[i] = true;
            r.colon();
            // The pop is skipped when set(i) fails, and that is what keeps the failing name in the
            // path. A guard that popped on every exit would leave read_value nothing to report.
            path.push_back(*key);
            set(i);
            path.pop_back();
        }
        r.end_object();
    } else if (c == '[') {
        r.begin_array(expected);
        bool first = true;
        std::size_t n = 0;
        while (r.next_element(first)) {
            // Checked before names and seen are indexed. With N = 2, the third element arrives
            // while n is 2 and is refused as length 3. A shorter array is accepted here and leaves
            // the later fields unread.
            if (n == N) {
                r.invalid_length(N + 1, fmt::format("{} with {} elements", expected, N));
            }
            seen[n] = true;
            // Array elements are recorded under their member name, so a bad first element of a
            // settings array is reported as checkAt and not by its position.
            path.emplace_back(names[n]);
            set(n++);
            path.pop_back();
        }
        r.end_array();
    } else {
        r.wrong_value(expected);
    }
    // Filled in only after the whole record was read, so a caller can use it to tell which members
    // were given.
    if (seen_out != nullptr) {
        *seen_out = seen;
    }
}

// Both forms give the same rule: {"value":5,"computer":true} and [5,true] each leave email and
// telegram false.
Rule read_rule(StrictJsonReader& r, MemberPath& path) {
    static constexpr std::array<std::string_view, 4> names = {"value", "computer", "email",
                                                              "telegram"};
    Rule rule;  // missing members: 0 and false
    read_record(r, path, kRuleExpected, names, [&](std::size_t i) {
        switch (i) {
            case 0:
                rule.value = r.read_f64();
                break;
            case 1:
                rule.computer = r.read_bool();
                break;
            case 2:
                rule.email = r.read_bool();
                break;
            default:
                rule.telegram = r.read_bool();
                break;
        }
    });
    return rule;
}

// Starts empty and not from the defaults, and takes any rule name: a map holding just "top" gives
// one rule. normalize_settings is what fills in the absent default rules and drops names that are
// not among them. There is no array form, since the entries have no fixed order.
std::map<std::string, Rule> read_rules(StrictJsonReader& r, MemberPath& path) {
    std::map<std::string, Rule> rules;
    r.begin_object("a map");
    bool first = true;
    while (auto key = r.next_key(first)) {
        r.colon();
        path.push_back(*key);
        rules[*key] = read_rule(r, path);  // a name given twice: the later rule holds
        path.pop_back();
    }
    r.end_object();
    return rules;
}

// Starts from the defaults, so an absent "when" stays "now" and absent rules stay the default
// nine. Rules that are given replace the whole default map; they are not merged into it.
Alerts read_alerts(StrictJsonReader& r, MemberPath& path) {
    static constexpr std::array<std::string_view, 2> names = {"rules", "when"};
    Alerts alerts = default_alerts();
    read_record(r, path, kAlertsExpected, names, [&](std::size_t i) {
        if (i == 0) {
            alerts.rules = read_rules(r, path);
        } else {
            alerts.when = r.read_string();
        }
    });
    return alerts;
}

// Null means no consent. Anything else must give all three members, unlike the other records here,
// where an absent member keeps its starting value.
std::optional<PlayConsent> read_consent(StrictJsonReader& r, MemberPath& path) {
    if (r.take_null()) {
        return std::nullopt;
    }
    static constexpr std::array<std::string_view, 3> names = {"kind", "version", "at"};
    PlayConsent consent;
    std::array<bool, 3> seen{};
    // Looked at before the record is consumed, because the form decides how an absent member is
    // reported below.
    const bool as_array = r.peek_value() == '[';
    read_record(
        r, path, kConsentExpected, names,
        [&](std::size_t i) {
            switch (i) {
                case 0:
                    consent.kind = r.read_string();
                    break;
                case 1:
                    // The limit is the largest 32-bit unsigned value, so the cast cannot cut
                    // anything off.
                    consent.version =
                        static_cast<std::uint32_t>(r.read_unsigned(4'294'967'295ULL, "u32"));
                    break;
                default:
                    consent.at = r.read_string();
                    break;
            }
        },
        &seen);
    // Stops at the first absent field. For an array that index is also the number of elements
    // given: ["own"] sets only seen[0], so length 1 is reported. An object holding only "kind" is
    // told that "version" is missing.
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!seen[i]) {
            if (as_array) {
                r.invalid_length(i, "struct PlayConsent with 3 elements");
            }
            r.missing(names[i]);
        }
    }
    return consent;
}

// The case numbers are positions in kFields, so the two must change together. A name inserted in
// the middle shifts each case after it and changes the meaning of the array form. The default case
// stands for the last position, 26, so a name added at the end needs playProxy to get a case of
// its own.
void read_field(StrictJsonReader& r, MemberPath& path, Settings& s, std::size_t i) {
    switch (i) {
        case 0:
            s.check_at = r.read_string();
            break;
        case 1:
            s.apps_every = r.read_i64();
            break;
        case 2:
            s.rivals_every = r.read_i64();
            break;
        case 3:
            s.ideas_every = r.read_i64();
            break;
        case 4:
            s.catch_up = r.read_bool();
            break;
        case 5:
            s.on_battery = r.read_bool();
            break;
        case 6:
            s.shared_results = r.read_bool();
            break;
        case 7:
            s.backup_daily = r.read_bool();
            break;
        case 8:
            s.backup_folder = r.read_opt_string();
            break;
        case 9:
            s.start_with_computer = r.read_bool();
            break;
        case 10:
            s.keep_running = r.read_bool();
            break;
        case 11:
            s.close_asked = r.read_bool();
            break;
        case 12:
            s.country = r.read_string();
            break;
        case 13:
            s.translate_with_ai = r.read_bool();
            break;
        case 14:
            s.auto_update = r.read_bool();
            break;
        case 15:
            s.crash_reports = r.read_bool();
            break;
        case 16:
            s.remote_alerts = r.read_bool();
            break;
        case 17:
            s.ai_on = r.read_bool();
            break;
        case 18:
            s.ai_read = r.read_bool();
            break;
        case 19:
            s.ai_write = r.read_bool();
            break;
        case 20:
            s.ai_remove = r.read_bool();
            break;
        case 21:
            // The limit keeps the cast lossless. A port below 1024 is accepted here and replaced
            // by normalize_settings.
            s.ai_port = static_cast<std::uint16_t>(r.read_unsigned(65535, "u16"));
            break;
        case 22:
            s.onboarded = r.read_bool();
            break;
        case 23:
            s.alerts = read_alerts(r, path);
            break;
        case 24:
            s.play_ranks = r.read_string();
            break;
        case 25:
            s.play_consent = read_consent(r, path);
            break;
        default:
            s.play_proxy = r.read_opt_string();
            break;
    }
}

// {} gives the plain defaults, and ["07:30",2] sets only check_at and apps_every. A failure
// partway loses nothing, as the half-filled record is local.
Settings read_settings(StrictJsonReader& r, MemberPath& path) {
    Settings s = default_settings();
    read_record(r, path, kSettingsExpected, kFields,
                [&](std::size_t i) { read_field(r, path, s, i); });
    return s;
}

template <class J>
std::expected<Settings, JsonError> read_value(const J& value) {
    // The value is written out and read by the same strict rules as a stored text; what the
    // text form alone can break (a name twice, text after the value) cannot arise here, and the
    // failure carries no position: it names the member instead ("appsEvery: invalid type: ...",
    // "alerts.rules.top.value: ...").
    const std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
    MemberPath path;
    auto read =
        core::read_strict_json(text, [&](StrictJsonReader& r) { return read_settings(r, path); });
    if (!read) {
        std::string message = read.error().message;
        // The path is empty when the value itself is at fault, for example a number in place of
        // the record; the message then stands alone.
        if (!path.empty()) {
            message = fmt::format("{}: {}", fmt::join(path, "."), message);
        }
        return std::unexpected(JsonError{std::move(message), 0, 0});
    }
    return std::move(*read);
}

}  // namespace

// These names are also the full set that normalize_settings keeps, so a new kind of rule has to be
// added here or it is dropped there.
Alerts default_alerts() {
    Alerts alerts;
    auto add = [&](const char* name, double value) {
        alerts.rules[name] = Rule{value, true, false, false};
    };
    add("top", 10);
    add("move", 5);
    add("chart", 100);
    add("left", 0);
    add("rating", 0.1);
    add("review", 2);
    add("suggest", 0);
    add("passed", 0);
    add("rival", 0);
    alerts.when = "now";
    return alerts;
}

// Apart from the alerts, each member keeps what Settings itself starts with.
Settings default_settings() {
    Settings s;
    s.alerts = default_alerts();
    return s;
}

// Checks form and types only: {"appsEvery":99} is read as 99, and normalize_settings is what
// brings it down to 30.
std::expected<Settings, JsonError> parse_settings(std::string_view text) {
    MemberPath path;
    auto read =
        core::read_strict_json(text, [&](StrictJsonReader& r) { return read_settings(r, path); });
    if (!read) {
        return std::unexpected(JsonError{read.error().message,
                                         static_cast<std::size_t>(read.error().line),
                                         static_cast<std::size_t>(read.error().column)});
    }
    return std::move(*read);
}

std::expected<Settings, JsonError> settings_from_value(const nlohmann::json& value) {
    return read_value(value);
}

std::expected<Settings, JsonError> settings_from_value(const nlohmann::ordered_json& value) {
    return read_value(value);
}

// The plain json type sorts its members by name, so this is written out as at, kind, version,
// unlike the consent inside settings_to_value.
nlohmann::json serialize_play_consent(const PlayConsent& consent) {
    json out = json::object();
    out["kind"] = consent.kind;
    out["version"] = consent.version;
    out["at"] = consent.at;
    return out;
}

// Writes all 27 members, with null for an optional that is not set. The names must match kFields
// exactly: one that differs would be skipped as unknown when read back, and its setting would fall
// back to the default without an error.
nlohmann::ordered_json settings_to_value(const Settings& s) {
    auto optional = [](const std::optional<std::string>& v) {
        return v ? ordered_json(*v) : ordered_json(nullptr);
    };
    ordered_json rules = ordered_json::object();
    // The rules come from a sorted map, so their names are written in alphabetical order and not
    // in the order default_alerts adds them.
    for (const auto& [name, rule] : s.alerts.rules) {
        ordered_json r = ordered_json::object();
        r["value"] = rule.value;
        r["computer"] = rule.computer;
        r["email"] = rule.email;
        r["telegram"] = rule.telegram;
        rules[name] = std::move(r);
    }
    ordered_json alerts = ordered_json::object();
    alerts["rules"] = std::move(rules);
    alerts["when"] = s.alerts.when;
    ordered_json consent = nullptr;
    if (s.play_consent) {
        consent = ordered_json::object();
        consent["kind"] = s.play_consent->kind;
        consent["version"] = s.play_consent->version;
        consent["at"] = s.play_consent->at;
    }
    ordered_json out = ordered_json::object();
    out["checkAt"] = s.check_at;
    out["appsEvery"] = s.apps_every;
    out["rivalsEvery"] = s.rivals_every;
    out["ideasEvery"] = s.ideas_every;
    out["catchUp"] = s.catch_up;
    out["onBattery"] = s.on_battery;
    out["sharedResults"] = s.shared_results;
    out["backupDaily"] = s.backup_daily;
    out["backupFolder"] = optional(s.backup_folder);
    out["startWithComputer"] = s.start_with_computer;
    out["keepRunning"] = s.keep_running;
    out["closeAsked"] = s.close_asked;
    out["country"] = s.country;
    out["translateWithAi"] = s.translate_with_ai;
    out["autoUpdate"] = s.auto_update;
    out["crashReports"] = s.crash_reports;
    out["remoteAlerts"] = s.remote_alerts;
    out["aiOn"] = s.ai_on;
    out["aiRead"] = s.ai_read;
    out["aiWrite"] = s.ai_write;
    out["aiRemove"] = s.ai_remove;
    out["aiPort"] = s.ai_port;
    out["onboarded"] = s.onboarded;
    out["alerts"] = std::move(alerts);
    out["playRanks"] = s.play_ranks;
    out["playConsent"] = std::move(consent);
    out["playProxy"] = optional(s.play_proxy);
    return out;
}

// One compact line in field order. Bytes that are not valid UTF-8 become the replacement
// character; with the library's default handling they would make dump throw.
std::string stored_settings_text(const Settings& settings) {
    return settings_to_value(settings).dump(-1, ' ', false, json::error_handler_t::replace);
}

// The conversion to plain json gives up the field order: members are sorted by name, so aiOn comes
// before checkAt.
nlohmann::json serialize_settings(const Settings& settings) {
    return json(settings_to_value(settings));
}

}  // namespace velmora::engine
