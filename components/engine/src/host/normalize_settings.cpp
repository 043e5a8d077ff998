#include "velmora/engine/host/normalize_settings.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "velmora/core/stores/country.hpp"
#include "velmora/stores/play/play_route.hpp"

namespace velmora::engine {

namespace {

// One or two ASCII digits as a number; none otherwise.
std::optional<int> small_number(std::string_view digits) {
    if (digits.empty() || digits.size() > 2) {
        return std::nullopt;
    }
    int value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

// The address without a password in its user-info (the user name stays: the proxy needs it and
// it is no secret). An address that does not parse but plainly carries user-info loses all of it.
std::string without_password(const std::string& address) {
    if (auto split = stores::split_proxy_password(address)) {
        // The address stays as the user wrote it: only ":password" leaves its user-info (and
        // the "@" with it when no user name is left).
        if (!split->password) {
            return address;
        }
        const auto scheme = address.find("://");
        const std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
        const std::size_t end = std::min(address.find_first_of("/?#", start), address.size());
        const auto at = address.rfind('@', end == 0 ? 0 : end - 1);
        const auto colon = address.find(':', start);
        if (at != std::string::npos && at >= start && colon < at) {
            const std::string user = address.substr(start, colon - start);
            return address.substr(0, start) + user + (user.empty() ? "" : "@") +
                   address.substr(at + 1);
        }
        return split->address;
    }
    const auto at = address.rfind('@');
    if (at == std::string::npos) {
        return address;
    }
    const auto scheme = address.find("://");
    const std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    if (at < start) {
        return address;
    }
    return address.substr(0, start) + address.substr(at + 1);
}

}  // namespace

std::optional<ClockTime> read_clock_time(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    auto hour = small_number(text.substr(0, colon));
    auto minute = small_number(text.substr(colon + 1));
    if (!hour || !minute || *hour > 23 || *minute > 59) {
        return std::nullopt;
    }
    return ClockTime{*hour, *minute};
}

ClockTime check_time(const Settings& settings) {
    return read_clock_time(settings.check_at).value_or(ClockTime{6, 0});
}

std::string_view normalized_play_ranks(const Settings& s) {
    const std::string& asked = s.play_ranks;
    const bool counts = s.play_consent && s.play_consent->version >= 1;
    const std::string kind = counts ? s.play_consent->kind : std::string();
    const bool proxy = s.play_proxy.has_value();
    if (asked == "proxy") {
        if (kind == "own" || kind == "notice") {
            return proxy ? "proxy" : "off";
        }
        return "off";
    }
    if (asked == "own" || asked == "proxy_then_own") {
        if (kind == "own") {
            if (asked == "own") {
                return "own";
            }
            return proxy ? "proxy_then_own" : "own";
        }
        if (kind == "notice") {
            return proxy ? "proxy" : "off";
        }
        return "off";
    }
    return "off";
}

void normalize_settings(Settings& s) {
    auto clamp_days = [](std::int64_t& days) { days = std::clamp<std::int64_t>(days, 1, 30); };
    clamp_days(s.apps_every);
    clamp_days(s.rivals_every);
    clamp_days(s.ideas_every);

    const ClockTime at = check_time(s);
    s.check_at = fmt::format("{:02}:{:02}", at.hour, at.minute);

    if (core::country_by_code(s.country) == nullptr) {
        s.country = "us";
    }
    if (s.ai_port < 1024) {
        s.ai_port = 4790;
    }
    // An empty backup folder is none: backups go to the data folder's "backups".
    if (s.backup_folder && s.backup_folder->empty()) {
        s.backup_folder.reset();
    }
    // A password never stays in the settings: it belongs with the other secrets.
    if (s.play_proxy) {
        s.play_proxy = without_password(*s.play_proxy);
    }
    s.play_ranks = std::string(normalized_play_ranks(s));

    if (s.alerts.when != "now" && s.alerts.when != "day" && s.alerts.when != "week") {
        s.alerts.when = "now";
    }
    const Alerts defaults = default_alerts();
    std::map<std::string, Rule> rules;
    for (const auto& [name, rule] : defaults.rules) {
        auto it = s.alerts.rules.find(name);
        rules[name] = it != s.alerts.rules.end() ? it->second : rule;
    }
    s.alerts.rules = std::move(rules);
}

}  // namespace velmora::engine
