#include "velmora/engine/host/settings.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>
#include <set>
#include <vector>

#include "velmora/db/foundation/json_text.hpp"

namespace velmora::engine {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

template <class T>
using Read = std::expected<T, JsonError>;

std::unexpected<JsonError> fail(std::string message) {
    return std::unexpected(JsonError{std::move(message), 0, 0});
}

// The 27 member names in field order.
constexpr std::array<std::string_view, 27> kFields = {
    "checkAt",      "appsEvery",     "rivalsEvery", "ideasEvery",      "catchUp",
    "onBattery",    "sharedResults", "backupDaily", "backupFolder",    "startWithComputer",
    "keepRunning",  "closeAsked",    "country",     "translateWithAi", "autoUpdate",
    "crashReports", "remoteAlerts",  "aiOn",        "aiRead",          "aiWrite",
    "aiRemove",     "aiPort",        "onboarded",   "alerts",          "playRanks",
    "playConsent",  "playProxy",
};
constexpr std::size_t kAlertsField = 23;
constexpr std::size_t kConsentField = 25;

template <class J>
std::string type_name(const J& v) {
    if (v.is_number_float()) {
        return fmt::format("floating point `{}`", v.dump());
    }
    if (v.is_number_integer()) {
        return fmt::format("integer `{}`", v.dump());
    }
    if (v.is_string()) {
        return fmt::format("string {}", v.dump());
    }
    if (v.is_boolean()) {
        return fmt::format("boolean `{}`", v.dump());
    }
    return std::string(v.type_name());
}

template <class J>
std::unexpected<JsonError> wrong_type(const J& v, std::string_view field,
                                      std::string_view expected) {
    return fail(
        fmt::format("invalid type: {}, expected {} for `{}`", type_name(v), expected, field));
}

template <class J>
Read<std::string> read_string(const J& v, std::string_view field) {
    if (!v.is_string()) {
        return wrong_type(v, field, "a string");
    }
    return v.template get<std::string>();
}

template <class J>
Read<std::optional<std::string>> read_optional_string(const J& v, std::string_view field) {
    if (v.is_null()) {
        return std::optional<std::string>{};
    }
    auto s = read_string(v, field);
    if (!s) {
        return std::unexpected(s.error());
    }
    return std::optional<std::string>{std::move(*s)};
}

template <class J>
Read<bool> read_bool(const J& v, std::string_view field) {
    if (!v.is_boolean()) {
        return wrong_type(v, field, "a boolean");
    }
    return v.template get<bool>();
}

// An integer within [low, high]; fractions, exponents (1.0 included) and other types fail.
template <class J>
Read<std::int64_t> read_integer(const J& v, std::string_view field, std::int64_t low,
                                std::int64_t high) {
    if (v.is_number_unsigned()) {
        const auto u = v.template get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(high)) {
            return fail(
                fmt::format("invalid value: integer `{}`, out of range for `{}`", u, field));
        }
        return static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer()) {
        const auto i = v.template get<std::int64_t>();
        if (i < low || i > high) {
            return fail(
                fmt::format("invalid value: integer `{}`, out of range for `{}`", i, field));
        }
        return i;
    }
    return wrong_type(v, field, "an integer");
}

template <class J>
Read<double> read_number(const J& v, std::string_view field) {
    if (!v.is_number()) {
        return wrong_type(v, field, "a number");
    }
    return v.template get<double>();
}

// Gives each named member (or array element, in order) of a record to `set`; unknown names are
// skipped; `max` elements at most in the array form.
template <class J, class Set>
Read<void> read_record(const J& v, std::string_view what, std::span<const std::string_view> names,
                       std::size_t min_array, Set set) {
    if (v.is_object()) {
        for (auto it = v.begin(); it != v.end(); ++it) {
            for (std::size_t i = 0; i < names.size(); ++i) {
                if (it.key() == names[i]) {
                    if (auto r = set(i, it.value()); !r) {
                        return r;
                    }
                    break;
                }
            }
        }
        return {};
    }
    if (v.is_array()) {
        if (v.size() > names.size()) {
            return fail(fmt::format("invalid length {}, expected {} with at most {} elements",
                                    v.size(), what, names.size()));
        }
        if (v.size() < min_array) {
            return fail(fmt::format("invalid length {}, expected {} with {} elements", v.size(),
                                    what, min_array));
        }
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (auto r = set(i, v[i]); !r) {
                return r;
            }
        }
        return {};
    }
    return wrong_type(v, what, "an object or an array");
}

template <class J>
Read<Rule> read_rule(const J& v, const std::string& name) {
    static constexpr std::array<std::string_view, 4> names = {"value", "computer", "email",
                                                              "telegram"};
    Rule rule;  // missing members: 0 and false
    auto r = read_record(v, "a rule", names, 0, [&](std::size_t i, const J& m) -> Read<void> {
        const std::string field = fmt::format("alerts.rules.{}.{}", name, names[i]);
        if (i == 0) {
            auto n = read_number(m, field);
            if (!n)
                return std::unexpected(n.error());
            rule.value = *n;
            return {};
        }
        auto b = read_bool(m, field);
        if (!b)
            return std::unexpected(b.error());
        (i == 1 ? rule.computer : i == 2 ? rule.email : rule.telegram) = *b;
        return {};
    });
    if (!r) {
        return std::unexpected(r.error());
    }
    return rule;
}

template <class J>
Read<Alerts> read_alerts(const J& v) {
    static constexpr std::array<std::string_view, 2> names = {"rules", "when"};
    Alerts alerts = default_alerts();
    auto r = read_record(v, "alerts", names, 0, [&](std::size_t i, const J& m) -> Read<void> {
        if (i == 1) {
            auto s = read_string(m, "alerts.when");
            if (!s)
                return std::unexpected(s.error());
            alerts.when = std::move(*s);
            return {};
        }
        if (!m.is_object()) {
            return wrong_type(m, "alerts.rules", "an object");
        }
        std::map<std::string, Rule> rules;
        for (auto it = m.begin(); it != m.end(); ++it) {
            auto rule = read_rule(it.value(), it.key());
            if (!rule)
                return std::unexpected(rule.error());
            rules[it.key()] = *rule;
        }
        alerts.rules = std::move(rules);
        return {};
    });
    if (!r) {
        return std::unexpected(r.error());
    }
    return alerts;
}

template <class J>
Read<PlayConsent> read_consent(const J& v) {
    static constexpr std::array<std::string_view, 3> names = {"kind", "version", "at"};
    PlayConsent consent;
    std::array<bool, 3> seen{};
    auto r = read_record(v, "playConsent", names, 3, [&](std::size_t i, const J& m) -> Read<void> {
        seen[i] = true;
        if (i == 1) {
            auto n = read_integer(m, "playConsent.version", 0, 4'294'967'295LL);
            if (!n)
                return std::unexpected(n.error());
            consent.version = static_cast<std::uint32_t>(*n);
            return {};
        }
        auto s = read_string(m, i == 0 ? "playConsent.kind" : "playConsent.at");
        if (!s)
            return std::unexpected(s.error());
        (i == 0 ? consent.kind : consent.at) = std::move(*s);
        return {};
    });
    if (!r) {
        return std::unexpected(r.error());
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!seen[i]) {
            return fail(fmt::format("missing field `{}` in `playConsent`", names[i]));
        }
    }
    return consent;
}

template <class J>
Read<void> read_field(Settings& s, std::size_t i, const J& v) {
    const std::string_view name = kFields[i];
    auto set_bool = [&](bool& out) -> Read<void> {
        auto b = read_bool(v, name);
        if (!b)
            return std::unexpected(b.error());
        out = *b;
        return {};
    };
    auto set_days = [&](std::int64_t& out) -> Read<void> {
        auto n = read_integer(v, name, std::numeric_limits<std::int64_t>::min(),
                              std::numeric_limits<std::int64_t>::max());
        if (!n)
            return std::unexpected(n.error());
        out = *n;
        return {};
    };
    auto set_string = [&](std::string& out) -> Read<void> {
        auto t = read_string(v, name);
        if (!t)
            return std::unexpected(t.error());
        out = std::move(*t);
        return {};
    };
    auto set_optional = [&](std::optional<std::string>& out) -> Read<void> {
        auto t = read_optional_string(v, name);
        if (!t)
            return std::unexpected(t.error());
        out = std::move(*t);
        return {};
    };
    switch (i) {
        case 0:
            return set_string(s.check_at);
        case 1:
            return set_days(s.apps_every);
        case 2:
            return set_days(s.rivals_every);
        case 3:
            return set_days(s.ideas_every);
        case 4:
            return set_bool(s.catch_up);
        case 5:
            return set_bool(s.on_battery);
        case 6:
            return set_bool(s.shared_results);
        case 7:
            return set_bool(s.backup_daily);
        case 8:
            return set_optional(s.backup_folder);
        case 9:
            return set_bool(s.start_with_computer);
        case 10:
            return set_bool(s.keep_running);
        case 11:
            return set_bool(s.close_asked);
        case 12:
            return set_string(s.country);
        case 13:
            return set_bool(s.translate_with_ai);
        case 14:
            return set_bool(s.auto_update);
        case 15:
            return set_bool(s.crash_reports);
        case 16:
            return set_bool(s.remote_alerts);
        case 17:
            return set_bool(s.ai_on);
        case 18:
            return set_bool(s.ai_read);
        case 19:
            return set_bool(s.ai_write);
        case 20:
            return set_bool(s.ai_remove);
        case 21: {
            auto n = read_integer(v, name, 0, 65535);
            if (!n)
                return std::unexpected(n.error());
            s.ai_port = static_cast<std::uint16_t>(*n);
            return {};
        }
        case 22:
            return set_bool(s.onboarded);
        case 23: {
            auto a = read_alerts(v);
            if (!a)
                return std::unexpected(a.error());
            s.alerts = std::move(*a);
            return {};
        }
        case 24:
            return set_string(s.play_ranks);
        case 25: {
            if (v.is_null()) {
                s.play_consent.reset();
                return {};
            }
            auto c = read_consent(v);
            if (!c)
                return std::unexpected(c.error());
            s.play_consent = std::move(*c);
            return {};
        }
        case 26:
            return set_optional(s.play_proxy);
        default:
            return {};
    }
}

template <class J>
Read<Settings> read_settings(const J& v) {
    Settings s = default_settings();
    auto r = read_record(v, "settings", kFields, 0,
                         [&](std::size_t i, const J& m) { return read_field(s, i, m); });
    if (!r) {
        return std::unexpected(r.error());
    }
    return s;
}

// Where a container sits in the record, to know which objects refuse a name given twice.
enum class Level { top, alerts, rules, rule, consent, other };

struct Frame {
    Level level;
    bool object;
    std::set<std::string> names;
    std::string last_key;
    std::size_t next_index = 0;
};

Level child_level(const Frame& parent, std::size_t index) {
    const bool by_name = parent.object;
    switch (parent.level) {
        case Level::top:
            if (by_name ? parent.last_key == "alerts" : index == kAlertsField)
                return Level::alerts;
            if (by_name ? parent.last_key == "playConsent" : index == kConsentField)
                return Level::consent;
            return Level::other;
        case Level::alerts:
            if (by_name ? parent.last_key == "rules" : index == 0)
                return Level::rules;
            return Level::other;
        case Level::rules:
            return by_name ? Level::rule : Level::other;
        default:
            return Level::other;
    }
}

// Whether a name given twice in an object of this level is refused: only the record's own
// member names are; unknown members are skipped unseen, however often they occur.
bool refuses_twice(Level level, const std::string& name) {
    auto among = [&](std::span<const std::string_view> names) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    static constexpr std::array<std::string_view, 2> alerts = {"rules", "when"};
    static constexpr std::array<std::string_view, 4> rule = {"value", "computer", "email",
                                                             "telegram"};
    static constexpr std::array<std::string_view, 3> consent = {"kind", "version", "at"};
    switch (level) {
        case Level::top:
            return among(kFields);
        case Level::alerts:
            return among(alerts);
        case Level::rule:
            return among(rule);
        case Level::consent:
            return among(consent);
        default:
            return false;
    }
}

struct DuplicateField {
    std::string name;
};

}  // namespace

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

Settings default_settings() {
    Settings s;
    s.alerts = default_alerts();
    return s;
}

std::expected<Settings, JsonError> parse_settings(std::string_view text) {
    std::vector<Frame> stack;
    // Notes a child container or value of the innermost container (its position in an array).
    auto child_index = [&]() -> std::size_t {
        if (stack.empty() || stack.back().object)
            return 0;
        return stack.back().next_index++;
    };
    ordered_json::parser_callback_t callback = [&](int, json::parse_event_t event,
                                                   ordered_json& parsed) -> bool {
        switch (event) {
            case json::parse_event_t::object_start:
            case json::parse_event_t::array_start: {
                Level level = Level::top;
                if (!stack.empty()) {
                    level = child_level(stack.back(), child_index());
                }
                stack.push_back(
                    Frame{level, event == json::parse_event_t::object_start, {}, {}, 0});
                break;
            }
            case json::parse_event_t::object_end:
            case json::parse_event_t::array_end:
                if (!stack.empty())
                    stack.pop_back();
                break;
            case json::parse_event_t::key: {
                Frame& frame = stack.back();
                frame.last_key = parsed.get<std::string>();
                if (refuses_twice(frame.level, frame.last_key) &&
                    !frame.names.insert(frame.last_key).second) {
                    throw DuplicateField{frame.last_key};
                }
                break;
            }
            case json::parse_event_t::value:
                child_index();
                break;
        }
        return true;
    };
    ordered_json value;
    try {
        value = ordered_json::parse(text.begin(), text.end(), callback, true, false);
    } catch (const DuplicateField& duplicate) {
        return fail(fmt::format("duplicate field `{}`", duplicate.name));
    } catch (const json::exception& error) {
        const db::DbError e = db::json_error(error);
        return std::unexpected(JsonError{e.message, e.line, e.column});
    }
    return read_settings(value);
}

std::expected<Settings, JsonError> settings_from_value(const nlohmann::json& value) {
    return read_settings(value);
}

std::expected<Settings, JsonError> settings_from_value(const nlohmann::ordered_json& value) {
    return read_settings(value);
}

nlohmann::json serialize_play_consent(const PlayConsent& consent) {
    json out = json::object();
    out["kind"] = consent.kind;
    out["version"] = consent.version;
    out["at"] = consent.at;
    return out;
}

nlohmann::ordered_json settings_to_value(const Settings& s) {
    auto optional = [](const std::optional<std::string>& v) {
        return v ? ordered_json(*v) : ordered_json(nullptr);
    };
    ordered_json rules = ordered_json::object();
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

std::string stored_settings_text(const Settings& settings) {
    return settings_to_value(settings).dump(-1, ' ', false, json::error_handler_t::replace);
}

nlohmann::json serialize_settings(const Settings& settings) {
    return json(settings_to_value(settings));
}

}  // namespace velmora::engine
