#pragma once

// The chart tables' own forms: the key every chart statement binds, the stored list texts and
// the moves between two day lists.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/core/result.hpp"
#include "velmora/db/foundation/connection.hpp"
#include "velmora/db/foundation/statement.hpp"
#include "velmora/db/results/charts.hpp"

namespace velmora::db {

// Binds the chart key as ?1, ?2 and ?3.
DbResult<void> bind_chart_key(Statement& statement, core::CountryCode country, core::ChartKind kind,
                              std::string_view category);

// The entries of a `charts` row's `apps` text with their apps.
DbResult<std::vector<ChartEntry>> parse_chart_apps(Connection& connection, std::string_view text);

// The stored list forms, read without their apps.
struct ChartListEntry {
    std::int64_t app = 0;
    std::optional<std::uint64_t> ratings;
};
struct ChartDayEntry {
    std::int64_t app = 0;
    std::optional<std::string> released;
};
struct ChartMoveId {
    std::int64_t app = 0;
    std::optional<std::int64_t> now;
    std::optional<std::int64_t> before;
    std::optional<std::string> released;
};
struct ChartMoveIds {
    std::vector<ChartMoveId> up;
    std::vector<ChartMoveId> down;
    std::vector<ChartMoveId> new_;
    std::vector<ChartMoveId> gone;
};

// The `apps` text of a `charts` row: [[app id, rating count or null], ...]; strict.
core::Result<std::vector<ChartListEntry>, std::string> parse_chart_list(std::string_view text);
// A `chart_days` list: an array whose elements of other shapes are skipped.
core::Result<std::vector<ChartDayEntry>, std::string> parse_chart_day_list(std::string_view text);
// The moves from the older to the newer list, sorted; an app's first place in a list counts.
ChartMoveIds chart_moves(std::span<const ChartDayEntry> older,
                         std::span<const ChartDayEntry> newer);

}  // namespace velmora::db
