#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/db/foundation/db.hpp"
#include "velmora/db/library/library.hpp"

namespace velmora::engine {

class Engine;
struct Settings;

// The channels the user's rule `rule` selects, in the order computer, email, telegram; empty
// for a rule that is missing or has every channel off.
std::vector<std::string> rule_channels(const Settings& settings, std::string_view rule);

// The value of the user's rule, none when the rule is missing.
std::optional<double> rule_value(const Settings& settings, std::string_view rule);

// Stores one event under `key` (and today's local day) with the channels its rule selects;
// nothing for a rule without channels. A repeat of the key on the same day is ignored.
db::DbResult<void> insert_alert_events(Engine& engine, std::string_view rule, std::string_view key,
                                       std::int64_t product_id, const nlohmann::json& event);

// The library's products of kind "app" that are not paused, in library order.
db::DbResult<std::vector<db::Product>> live_apps(db::Db& db);

}  // namespace velmora::engine
