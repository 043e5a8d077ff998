#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "velmora/db/foundation/db.hpp"

namespace velmora::db {

// How long stored alert events are kept: 120 days.
inline constexpr std::int64_t kAlertEventKeepSecs = 120 * 86400;

// Marks the events sent now and deletes every event stored more than 120 days ago.
DbResult<void> mark_alerts_sent(Db& db, std::span<const std::int64_t> ids);

// The newest events, newest first, as (stored at, event JSON).
DbResult<std::vector<std::pair<std::int64_t, nlohmann::json>>> recent_alert_events(
    Db& db, std::int64_t limit);

// The next (integer, text) row of a running statement, or nothing at the end; a NULL or a value
// of another type is the Sql error.
DbResult<std::optional<std::pair<std::int64_t, std::string>>> next_suggest_day_row(Statement& rows);

}  // namespace velmora::db
