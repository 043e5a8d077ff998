#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/core/app_info.hpp"
#include "velmora/core/stores/chart_kind.hpp"
#include "velmora/core/stores/country_code.hpp"
#include "velmora/db/foundation/db.hpp"

namespace velmora::db {

// Storing one read of a top chart: the chart row, the day's check, the day's whole list (kept
// 60 days) and the places of the watched apps, all in one write transaction.

// One place of a chart as the store answered it, in chart order.
struct ChartRead {
    // The app record of the chart entry; it is stored (or updated) like any store answer.
    core::AppInfo app;
    // The app's rating count from the lookup made for the chart; none when unknown.
    std::optional<std::uint64_t> ratings;
};

// A watched app that has a place in a chart just stored, as the chart alerts take it.
struct WatchedChartPlace {
    std::int64_t app_id = 0;
    // The 1-based place in the chart.
    std::int64_t rank = 0;
    // True when the chart was never read before today, or the app had a place in this chart on
    // an earlier day; false for a chart read before in which the app shows up for the first time.
    bool seen = false;

    bool operator==(const WatchedChartPlace&) const = default;
};

// How many days before today a chart keeps its whole day lists (today's list is kept too).
inline constexpr std::int64_t kChartDaysKept = 60;

// The chart's median rating count: with n entries of which m have a count, the count at 0-based
// position m / 2 of the counts sorted ascending (the upper middle value for an even m) when
// 2 * m > n; otherwise none. Counts above the 64-bit signed range read as its largest value.
std::optional<std::int64_t> chart_median(std::span<const ChartRead> entries);

// The release date written into a chart's day list: the first 10 bytes of `released` (the date
// part of a date-time), or the whole text when it is 10 bytes or shorter or when byte 10 falls
// inside a multi-byte character.
std::string chart_release_date(std::string_view released);

// Stores one read of the chart (country, kind, category) at the connection clock's now, on the
// writer inside the caller's write transaction:
//  - every entry's app is stored or updated (`upsert_app`) in chart order;
//  - the chart row gets the new time and list, and the new median unless it is none (the
//    stored median then stays);
//  - today's check is added once; today's day list is written or replaced, and the chart's day
//    lists older than today minus 60 days are deleted;
//  - today's places of the chart are replaced by those of the entries whose app is watched.
// Answers the watched entries in chart order (an app listed twice is answered at each place;
// its stored place is the later one). Any
// failure is the `DbError` of the failing statement; the caller's transaction must then be
// rolled back (nothing of the chart may stay).
DbResult<std::vector<WatchedChartPlace>> write_chart(WriteTx& writer, core::CountryCode country,
                                                     core::ChartKind kind,
                                                     std::string_view category,
                                                     std::span<const ChartRead> entries);

// `write_chart` in a write transaction of its own: all of the chart is stored or nothing.
DbResult<std::vector<WatchedChartPlace>> store_chart(Db& db, core::CountryCode country,
                                                     core::ChartKind kind,
                                                     std::string_view category,
                                                     std::span<const ChartRead> entries);

}  // namespace velmora::db
