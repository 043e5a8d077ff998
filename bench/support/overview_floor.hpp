#pragma once

// The bare-SQL floor of the overview, shared by the benchmarks that time it.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "support/sql_floor.hpp"
#include "velmora/db/foundation/days.hpp"
#include "velmora/db/foundation/db.hpp"
#include "velmora/db/foundation/derived.hpp"

namespace velmora::bench {

// The statements the overview has to step: the moves of the tracked keywords (each tracked row
// with its kept trend row, which gives the checks of a window it spans and the 30-day trend, and
// its kept place in the stored result lists; for a longer window also its kept baseline check of
// the last days) and the rank spread (each tracked row's kept trend row).
inline void overview_floor(db::Db& db, std::int64_t days) {
    const auto baseline = db::day_of(db::now_secs(db.clock())) - days;
    const std::string moves =
        "SELECT t.id,t.product_id,q.id,k.text,q.country,q.platform,p.ios_app,w.since,a.key,"
        "kt.query_id,kt.app_id,kt.last_day,kt.checks,kt.ranked,kt.ranks,kt.odd,kt.last_total,"
        "kt.previous_total,kt.older_totals,lp.query_id,lp.key,lp.newest,lp.list_at,lp.last_at,"
        "lp.last_total";
    const std::string rows =
        " FROM tracked t JOIN products p ON p.id=t.product_id JOIN watched w ON "
        "w.app_id=p.ios_app JOIN queries q ON q.id=t.query_id JOIN keywords k ON "
        "k.id=q.keyword_id JOIN apps a ON a.id=p.ios_app LEFT JOIN keyword_trends kt ON "
        "kt.tracked_id=t.id LEFT JOIN list_places lp ON lp.tracked_id=t.id ";
    const std::string where = "WHERE (?1 IS NULL OR t.product_id=?1) AND p.paused=0";
    if (days < db::kTrendDays)
        step_all(db, moves + rows + where, std::optional<std::int64_t>{});
    else
        step_all(db,
                 moves + ",kd.day,kd.total,kd.rank" + rows +
                     "LEFT JOIN keyword_days kd ON kd.query_id=q.id AND kd.app_id=p.ios_app AND "
                     "kd.day=coalesce((SELECT max(day) FROM keyword_days WHERE query_id=q.id AND "
                     "app_id=p.ios_app AND day<=?2),(SELECT min(day) FROM keyword_days WHERE "
                     "query_id=q.id AND app_id=p.ios_app)) " +
                     where,
                 std::optional<std::int64_t>{}, baseline);
    step_all(db, "SELECT id,ios_app FROM products WHERE kind='app' ORDER BY position,id");
    step_all(db,
             "SELECT q.id,q.keyword_id,q.country,kt.query_id,kt.app_id,kt.last_day,kt.checks,"
             "kt.ranked,kt.ranks,kt.odd,CASE WHEN kt.top IS NOT NULL THEN 1 ELSE EXISTS "
             "(SELECT 1 FROM latest WHERE query_id=q.id) END FROM products p JOIN tracked t ON "
             "t.product_id=p.id JOIN queries q ON q.id=t.query_id LEFT JOIN keyword_trends kt ON "
             "kt.tracked_id=t.id WHERE p.kind='app'");
}

// The searches whose moves over a window of `days` days fall back on their stored result lists
// (the app holds no rank on either the newest or the baseline check and has a numeric store
// key), as a JSON array of their ids for `result_lists_floor`.
inline std::string result_list_queries(db::Db& db, std::int64_t days) {
    const auto baseline = db::day_of(db::now_secs(db.clock())) - days;
    auto reader = db::read_connection(db);
    auto rows = reader->query_all<std::int64_t>(
        "SELECT t.query_id FROM tracked t JOIN products p ON p.id=t.product_id JOIN watched w ON "
        "w.app_id=p.ios_app JOIN apps a ON a.id=p.ios_app WHERE p.paused=0 AND a.key GLOB "
        "'[0-9]*' AND NOT EXISTS (SELECT 1 FROM ranks WHERE query_id=t.query_id AND "
        "app_id=p.ios_app AND day IN ((SELECT max(day) FROM checks WHERE query_id=t.query_id),"
        "coalesce((SELECT max(day) FROM checks WHERE query_id=t.query_id AND day<=?1),(SELECT "
        "min(day) FROM checks WHERE query_id=t.query_id)))) ORDER BY t.product_id,t.query_id",
        baseline);
    if (!rows)
        std::abort();
    return fmt::format("[{}]", fmt::join(*rows, ","));
}

// The rows of the stored result lists of `queries` (`result_list_queries`) that a walk of a
// window of `days` days reads: from the list stored in full before the window on. Not part of
// `overview_floor`: the moves read a search's kept place instead, and one list where the app
// holds one; timed beside it to show what the walk would cost.
inline void result_lists_floor(db::Db& db, const std::string& queries, std::int64_t days) {
    const auto from = (db::day_of(db::now_secs(db.clock())) - days) * 86'400;
    step_all(db,
             "SELECT r.at,r.total,r.apps FROM json_each(?1) j CROSS JOIN result_lists r ON "
             "r.query_id=j.value AND r.at>=coalesce((SELECT at FROM result_lists WHERE "
             "query_id=j.value AND at<?2 AND typeof(apps)='blob' AND length(apps)>0 ORDER BY at "
             "DESC LIMIT 1),?2)",
             queries, from);
}

}  // namespace velmora::bench
