#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "velmora/db/foundation/connection.hpp"
#include "velmora/db/foundation/db.hpp"
#include "velmora/db/foundation/db_error.hpp"
#include "velmora/db/library/store_apps.hpp"

namespace velmora::db {

// One app's daily places for a query: entry i is day `from` + i; none when the query was not
// checked that day (or the day lies before the app was watched), 0 when checked and the app was
// not in the results, else its rank.
using RankPoints = std::vector<std::optional<std::int64_t>>;

struct HistorySeries {
    StoreApp app;
    RankPoints points;
};

struct HistoryMarker {
    std::optional<std::int64_t> id;  // the note's id
    std::string day;                 // "%Y-%m-%d"
    std::string kind;                // "note", "version" or "gap"
    std::string text;
    std::optional<std::string> by;
    std::optional<std::int64_t> rank_before;
    std::optional<std::int64_t> rank_after;

    friend bool operator==(const HistoryMarker&, const HistoryMarker&) = default;
};

struct BestRank {
    std::int64_t rank = 0;
    std::string day;

    friend bool operator==(const BestRank&, const BestRank&) = default;
};

struct KeywordHistory {
    std::string from;
    std::string to;
    std::vector<HistorySeries> series;
    std::vector<HistoryMarker> markers;  // the latest day first
    std::optional<BestRank> best;
    std::optional<std::string> first_day;
};

// The day from which an app's ranks are written down; the largest 64-bit value when there is no
// app or it is not watched.
DbResult<std::int64_t> watched_since(Connection& conn, std::optional<std::int64_t> app);

// One app's points for a query from `from` to `to`, both included. Rank rows fill their points
// whatever the watched-since day; a check without a rank row counts only from that day on.
DbResult<RankPoints> rank_series(Connection& conn, std::int64_t query, std::int64_t app,
                                 std::int64_t from, std::int64_t to);

// One line to read with `rank_series_batch`: a query and an app.
struct SeriesKey {
    std::int64_t query = 0;
    std::int64_t app = 0;

    friend bool operator==(const SeriesKey&, const SeriesKey&) = default;
};

// The points `rank_series` gives for each of many lines over the same days, in the order of
// `keys` (a key given twice gets its points twice), read with a fixed number of statements
// however many lines there are.
DbResult<std::vector<RankPoints>> rank_series_batch(Connection& conn,
                                                    std::span<const SeriesKey> keys,
                                                    std::int64_t from, std::int64_t to);

struct RanksAround {
    std::optional<std::int64_t> before;
    std::optional<std::int64_t> after;
};

// The ranks of a line around a day: before from the three days before (nearest first), then the
// day itself; after the latest ranked day of the fourth to the seventh day after.
RanksAround ranks_around(std::int64_t first_day, const RankPoints& points, std::int64_t day);

// What the keyword page draws for one query: lines for up to six apps over `days` days ending
// today (0 or less: from the first check, at least seven days), note, version and gap markers,
// the first app's best rank and the day of the first check.
DbResult<KeywordHistory> read_keyword_history(Db& db, std::int64_t query,
                                              std::optional<std::int64_t> product,
                                              std::span<const std::int64_t> apps,
                                              std::int64_t days);

}  // namespace velmora::db
