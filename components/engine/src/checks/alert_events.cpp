/*
 * Reads alert rules from the settings and stores alert events by them: a rule's switched-on
 * channels decide whether an event is written at all, and are stored along with it.
 */
#include "velmora/engine/checks/alert_events.hpp"

#include "velmora/db/results/alert_events.hpp"
#include "velmora/engine/host/engine.hpp"

namespace velmora::engine {

// A rule missing from the settings gives the same empty list as one with every channel off; email
// and telegram on give {"email", "telegram"}.
std::vector<std::string> rule_channels(const Settings& settings, std::string_view rule) {
    std::vector<std::string> out;
    auto it = settings.alerts.rules.find(std::string(rule));
    if (it == settings.alerts.rules.end())
        return out;
    if (it->second.computer)
        out.emplace_back("computer");
    if (it->second.email)
        out.emplace_back("email");
    if (it->second.telegram)
        out.emplace_back("telegram");
    return out;
}

// Ignores the channels: a rule with all of them off still answers its value.
std::optional<double> rule_value(const Settings& settings, std::string_view rule) {
    auto it = settings.alerts.rules.find(std::string(rule));
    if (it == settings.alerts.rules.end())
        return std::nullopt;
    return it->second.value;
}

db::DbResult<void> insert_alert_events(Engine& engine, std::string_view rule, std::string_view key,
                                       std::int64_t product_id, const nlohmann::json& event) {
    const auto channels = rule_channels(settings_snapshot(engine), rule);
    // Success without a write, so callers cannot tell a muted rule from a stored event.
    if (channels.empty())
        return {};
    auto stored = db::insert_alert_event(*engine.db, rule, key, product_id, event, channels);
    if (!stored)
        return std::unexpected(stored.error());
    return {};
}

db::DbResult<std::vector<db::Product>> live_apps(db::Db& db) {
    auto library = db::load_library(db);
    if (!library)
        return std::unexpected(library.error());
    std::vector<db::Product> out;
    for (auto& p : library->products) {
        // Moving is fine here, as the loaded library is dropped on return.
        if (p.kind == "app" && !p.paused)
            out.push_back(std::move(p));
    }
    return out;
}

}  // namespace velmora::engine
