#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/core/result.hpp"
#include "velmora/core/stores/chart_kind.hpp"
#include "velmora/core/stores/country_code.hpp"
#include "velmora/db/foundation/db.hpp"
#include "velmora/db/library/store_apps.hpp"

namespace velmora::db {

// One place of a stored chart.
struct ChartEntry {
    std::uint64_t rank = 0;
    std::optional<std::uint64_t> ratings;
    StoreApp app;
};

// A chart as last read.
struct ChartSnapshot {
    std::string country;
    core::ChartKind kind = core::ChartKind::free;
    std::string category;
    std::int64_t at = 0;
    std::vector<ChartEntry> apps;
    std::optional<std::int64_t> median;
};

// One day of an app's chart history; the day is the point's position in its list.
struct ChartPoint {
    bool checked = false;
    std::int64_t rank = 0;

    bool operator==(const ChartPoint&) const = default;
};

// An app's places today in the three charts of one country.
struct ChartSpot {
    std::int64_t product_id = 0;
    std::string country;
    std::optional<std::int64_t> free;
    std::optional<std::int64_t> grossing;
    std::optional<std::int64_t> paid;
};

// One app that moved in a chart.
struct ChartMove {
    StoreApp app;
    std::optional<std::int64_t> now;
    std::optional<std::int64_t> before;
    std::optional<std::string> released;
};

// What moved in one chart between the oldest and the newest day list of a span.
struct ChartMovers {
    core::ChartKind kind = core::ChartKind::free;
    std::optional<std::string> from;
    std::optional<std::string> to;
    std::int64_t days_read = 0;
    std::vector<ChartMove> up;
    std::vector<ChartMove> down;
    std::vector<ChartMove> new_;
    std::vector<ChartMove> gone;
};

// One item of `today_chart_ranks`: a product's app, its countries and its category.
struct ChartSpotItem {
    std::int64_t product_id = 0;
    std::int64_t app_id = 0;
    std::vector<core::CountryCode> countries;
    std::string category;
};

// The newest read of a chart, or nothing when it was never read.
DbResult<std::optional<ChartSnapshot>> read_chart(Db& db, core::CountryCode country,
                                                  core::ChartKind kind, std::string_view category);

// Nothing when the chart was never read on or before the day; otherwise the app's place on the
// newest read day not after it (nothing inside when the app had no place then).
DbResult<std::optional<std::optional<std::int64_t>>> chart_rank_on(
    Connection& connection, std::int64_t app_id, core::CountryCode country, core::ChartKind kind,
    std::string_view category, std::int64_t day);

// `chart_rank_on` for today.
DbResult<std::optional<std::optional<std::int64_t>>> chart_rank_today(Db& db, std::int64_t app_id,
                                                                      core::CountryCode country,
                                                                      core::ChartKind kind,
                                                                      std::string_view category);

// The places today of each item's app in each of its countries' three charts; a country where
// the app has no place in any of them is left out.
DbResult<std::vector<ChartSpot>> today_chart_ranks(Db& db, std::span<const ChartSpotItem> items);

// One point per day from `from` to `to` (at most 3661 points; empty when from > to).
DbResult<std::vector<ChartPoint>> chart_history(Connection& connection, std::int64_t app_id,
                                                core::CountryCode country, core::ChartKind kind,
                                                std::string_view category, std::int64_t from,
                                                std::int64_t to);

// The movers of a chart over the last `days` days (at least 1, at most 3660).
DbResult<ChartMovers> chart_days_range(Db& db, core::CountryCode country, core::ChartKind kind,
                                       std::string_view category, std::int64_t days);

// Whether the chart was read on a day before `day`.
DbResult<bool> chart_checked_before(Connection& connection, core::CountryCode country,
                                    core::ChartKind kind, std::string_view category,
                                    std::int64_t day);

// Whether the app ever had a place in the chart.
DbResult<bool> app_ever_charted(Connection& connection, std::int64_t app_id,
                                core::CountryCode country, core::ChartKind kind,
                                std::string_view category);

}  // namespace velmora::db
