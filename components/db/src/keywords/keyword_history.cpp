/*
 * Builds day-by-day rank lines for keyword queries and the history view drawn from them. A line
 * has one point per day, both ends included: a positive number is a rank, 0 means checked but
 * without a stored rank, and none means nothing is known. rank_series fills one line, and
 * rank_series_batch fills many by the same rules with three statements. read_keyword_history picks
 * the window, takes its lines from rank_series, then adds markers, using ranks_around for the
 * ranks near a note or version.
 */
#include "velmora/db/keywords/keyword_history.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "velmora/db/foundation/days.hpp"

namespace velmora::db {

// Without an app or a watched row the result is the largest integer, so callers can test day >=
// since with no special case and no real day passes.
DbResult<std::int64_t> watched_since(Connection& conn, std::optional<std::int64_t> app) {
    constexpr auto never = std::numeric_limits<std::int64_t>::max();
    if (!app)
        return never;
    auto since =
        TRY(conn.query_optional<std::int64_t>("SELECT since FROM watched WHERE app_id=?1", *app));
    return since.value_or(never);
}

DbResult<RankPoints> rank_series(Connection& conn, std::int64_t query, std::int64_t app,
                                 std::int64_t from, std::int64_t to) {
    // Every point starts as none. Days 100 to 102 give 3 points, and a reversed range gives an
    // empty line, which stays unindexed because BETWEEN then matches no row.
    RankPoints points(to < from ? 0 : static_cast<std::size_t>(to - from + 1));
    auto since = TRY(watched_since(conn, app));
    auto checks = TRY(conn.query_all<std::int64_t>(
        "SELECT day FROM checks WHERE query_id=?1 AND day BETWEEN ?2 AND ?3", query, from, to));
    for (const auto day : checks) {
        if (day >= since)
            points[static_cast<std::size_t>(day - from)] = 0;
    }
    // Ranks are written after the checks so that they replace the 0 of the same day. They also
    // count on days before the app was watched or without a check row.
    auto ranks = TRY(conn.query_all<std::int64_t, std::int64_t>(
        "SELECT day,rank FROM ranks WHERE query_id=?1 AND app_id=?2 AND day BETWEEN ?3 AND ?4",
        query, app, from, to));
    for (const auto& [day, rank] : ranks)
        points[static_cast<std::size_t>(day - from)] = rank;
    return points;
}

namespace {

// Runs a cached statement and hands each row, read as Ts..., to `each`.
template <class... Ts, class Each, class... Args>
DbResult<void> for_each_row(Connection& conn, std::string_view sql, Each&& each,
                            const Args&... args) {
    auto stmt = TRY(conn.cached(sql));
    TRY((stmt)->bind_all(args...));
    return (stmt)->each([&](Statement& s) -> DbResult<void> {
        // A row that cannot be read as Ts... returns its error here, before `each` sees it.
        auto row = TRY(s.template row<Ts...>(0));
        std::apply(each, row);
        return {};
    });
}

}  // namespace

DbResult<std::vector<RankPoints>> rank_series_batch(Connection& conn,
                                                    std::span<const SeriesKey> keys,
                                                    std::int64_t from, std::int64_t to) {
    constexpr auto never = std::numeric_limits<std::int64_t>::max();
    const std::size_t count = to < from ? 0 : static_cast<std::size_t>(to - from + 1);

    // Each distinct line is filled once. Lines are numbered in (query, app) order, so the lines
    // of one query are neighbours; `line_of[i]` is the line of keys[i].
    std::vector<std::pair<std::int64_t, std::int64_t>> sorted;
    sorted.reserve(keys.size());
    for (const auto& key : keys)
        sorted.emplace_back(key.query, key.app);
    // Keys (5,2), (3,9), (5,2), (5,1) become lines (3,9), (5,1), (5,2), so line_of is 2, 0, 2, 1.
    std::ranges::sort(sorted);
    const auto [last, end] = std::ranges::unique(sorted);
    sorted.erase(last, end);
    if (sorted.empty())
        return std::vector<RankPoints>{};
    std::vector<std::size_t> line_of;
    line_of.reserve(keys.size());
    for (const auto& key : keys) {
        // The search always hits, since every key was put into `sorted`.
        line_of.push_back(static_cast<std::size_t>(
            std::ranges::lower_bound(sorted, std::pair{key.query, key.app}) - sorted.begin()));
    }

    // The statements name lines and queries by their place in these JSON arrays (json_each's
    // key), so every row lands without a look-up.
    std::vector<std::size_t> first_line;  // per distinct query, its first line; then the count
    std::unordered_map<std::int64_t, std::int64_t> since;
    std::string queries_json = "[", pairs_json = "[", apps_json = "[";
    for (std::size_t line = 0; line < sorted.size(); ++line) {
        const auto [query, app] = sorted[line];
        // Sorting makes a changed query id the sign of a new query. In the example above
        // first_line becomes 0, 1, 3 and queries_json [3,5].
        if (line == 0 || sorted[line - 1].first != query) {
            queries_json += fmt::format("{}{}", first_line.empty() ? "" : ",", query);
            first_line.push_back(line);
        }
        // An app shared by several queries is listed once. The new entry is already counted in
        // size(), so 1 marks the first app, which takes no comma.
        if (since.try_emplace(app, never).second)
            apps_json += fmt::format("{}{}", since.size() == 1 ? "" : ",", app);
        pairs_json += fmt::format("{}[{},{}]", line == 0 ? "" : ",", query, app);
    }
    // This closing entry lets the last query find the end of its lines through first_line[q + 1].
    first_line.push_back(sorted.size());
    queries_json += ']';
    apps_json += ']';
    pairs_json += ']';

    // Apps without a watched row keep `never`. CROSS JOIN makes SQLite walk the JSON array in the
    // outer loop and look up the table for each element.
    TRY(for_each_row<std::int64_t, std::int64_t>(
        conn,
        "SELECT w.app_id,w.since FROM json_each(?1) j CROSS JOIN watched w ON w.app_id=j.value",
        [&](std::int64_t app, std::int64_t day) { since[app] = day; }, apps_json));
    // A copy by line number spares a hash look-up for each check row and line.
    std::vector<std::int64_t> line_since(sorted.size());
    for (std::size_t line = 0; line < sorted.size(); ++line)
        line_since[line] = since.at(sorted[line].second);

    std::vector<RankPoints> points(sorted.size(), RankPoints(count));
    // Checks first, then ranks: a rank row fills its point whatever the check or since day.
    TRY(for_each_row<std::int64_t, std::int64_t>(
        conn,
        "SELECT j.key,c.day FROM json_each(?1) j CROSS JOIN checks c ON c.query_id=j.value AND "
        "c.day BETWEEN ?2 AND ?3",
        [&](std::int64_t index, std::int64_t day) {
            const auto q = static_cast<std::size_t>(index);
            for (auto line = first_line.at(q); line < first_line.at(q + 1); ++line) {
                if (day >= line_since[line])
                    points[line][static_cast<std::size_t>(day - from)] = 0;
            }
        },
        queries_json, from, to));
    TRY(for_each_row<std::int64_t, std::int64_t, std::int64_t>(
        conn,
        "SELECT j.key,r.day,r.rank FROM json_each(?1) j CROSS JOIN ranks r ON "
        "r.query_id=json_extract(j.value,'$[0]') AND r.app_id=json_extract(j.value,'$[1]') AND "
        "r.day BETWEEN ?2 AND ?3",
        [&](std::int64_t line, std::int64_t day, std::int64_t rank) {
            points.at(static_cast<std::size_t>(line))[static_cast<std::size_t>(day - from)] = rank;
        },
        pairs_json, from, to));

    // The last key of a line takes its points; a key given earlier copies them.
    std::vector<std::size_t> last_key(sorted.size());
    for (std::size_t i = 0; i < keys.size(); ++i)
        last_key[line_of[i]] = i;
    std::vector<RankPoints> out;
    out.reserve(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const auto line = line_of[i];
        out.push_back(last_key[line] == i ? std::move(points[line]) : points[line]);
    }
    return out;
}

// Picks one rank before and one after a day. With first_day 100 and day 110, `before` tries
// indexes 9, 8, 7, then 10 itself, and `after` tries 17, 16, 15, 14. Days outside the line count
// as empty, so `day` may be any day near or beyond its ends.
RanksAround ranks_around(std::int64_t first_day, const RankPoints& points, std::int64_t day) {
    const std::int64_t i = day - first_day;
    auto at = [&](std::int64_t index) -> std::optional<std::int64_t> {
        if (index < 0 || index >= static_cast<std::int64_t>(points.size()))
            return std::nullopt;
        const auto& point = points[static_cast<std::size_t>(index)];
        // A 0 is no rank, so the search goes on to the next day.
        if (point && *point > 0)
            return point;
        return std::nullopt;
    };
    RanksAround around;
    for (const auto index : {i - 1, i - 2, i - 3, i}) {
        if ((around.before = at(index)))
            break;
    }
    for (const auto index : {i + 7, i + 6, i + 5, i + 4}) {
        if ((around.after = at(index)))
            break;
    }
    return around;
}

// `days` below 1 asks for the whole history. The first of `apps` also decides the best rank, the
// version markers and the ranks around markers; `product` only brings in notes. An error from any
// read ends the call.
DbResult<KeywordHistory> read_keyword_history(Db& db, std::int64_t query,
                                              std::optional<std::int64_t> product,
                                              std::span<const std::int64_t> apps,
                                              std::int64_t days) {
    auto reader = read_connection(db);
    Connection& conn = *reader;
    const std::int64_t today = day_of(db.clock().now_secs());

    // min() over no rows still returns one row holding NULL, so a query never checked gives an
    // empty `first`, not an error.
    auto first = TRY(conn.query_one<std::optional<std::int64_t>>(
        "SELECT min(day) FROM checks WHERE query_id=?1", query));
    // Nothing real is stored before day 0 (1970-01-01): the window never starts earlier (save
    // the seven days it always draws), so neither a huge number of days nor a stray check day
    // far in the past can ask for more points than memory holds.
    const std::int64_t earliest = std::min<std::int64_t>(0, today - 6);
    std::int64_t from = 0;
    if (days >= 1) {
        // Both ends count: with today 20000, 30 days start at 19971. The comparison comes first so
        // that a huge `days` is cut to `earliest`.
        from = days - 1 >= today - earliest ? earliest : today - days + 1;
    } else if (first) {
        // A first check at 19998 with today 20000 still starts the window at 19994, giving seven
        // points.
        from = std::max(std::min(*first, today - 6), earliest);
    } else {
        from = std::max(today - 29, earliest);
    }

    KeywordHistory history;
    history.from = day_text(from);
    history.to = day_text(today);
    // At most six lines are read, in the order of `apps`, which keeps apps[0] at the front of the
    // series.
    for (std::size_t n = 0; n < apps.size() && n < 6; ++n) {
        auto app = TRY(app_by_id(conn, apps[n]));
        auto points = TRY(rank_series(conn, query, apps[n], from, today));
        history.series.push_back(HistorySeries{std::move(app), std::move(points)});
    }
    if (!apps.empty()) {
        // The best rank is sought over all stored days, not just the window; on a tie the latest
        // day wins.
        auto best = TRY(conn.query_optional<std::int64_t, std::int64_t>(
            "SELECT rank,day FROM ranks WHERE query_id=?1 AND app_id=?2 ORDER BY rank,day DESC "
            "LIMIT 1",
            query, apps[0]));
        if (best)
            history.best = BestRank{std::get<0>(*best), day_text(std::get<1>(*best))};
    }

    // Being static, the empty line can be bound by reference like a real one, without a copy.
    // `line` points into history.series, which must not change from here on.
    static const RankPoints no_points;
    const RankPoints& line = history.series.empty() ? no_points : history.series.front().points;
    auto around = [&](std::int64_t day) {
        return history.series.empty() ? RanksAround{} : ranks_around(from, line, day);
    };

    if (product) {
        // A note without a keyword belongs to every query of the product; the others must match
        // this query's keyword.
        auto notes = TRY(conn.query_all<std::int64_t, std::int64_t, std::string, std::string>(
            "SELECT a.id,a.day,a.text,a.by FROM annotations a WHERE a.product_id=?1 AND a.day>=?2 "
            "AND (a.keyword_id IS "
            "NULL OR a.keyword_id=(SELECT keyword_id FROM queries WHERE id=?3))",
            *product, from, query));
        for (auto& [id, day, text, by] : notes) {
            const auto ranks = around(day);
            history.markers.push_back(HistoryMarker{id, day_text(day), "note", std::move(text),
                                                    std::move(by), ranks.before, ranks.after});
        }
    }
    if (!apps.empty()) {
        auto versions = TRY(conn.query_all<std::int64_t, std::string>(
            "SELECT DISTINCT day,after FROM page_changes WHERE app_id=?1 AND what='version' AND "
            "day>=?2 AND after IS "
            "NOT NULL GROUP BY after",
            apps[0], from));
        for (auto& [day, version] : versions) {
            const auto ranks = around(day);
            history.markers.push_back(HistoryMarker{std::nullopt, day_text(day), "version",
                                                    std::move(version), std::nullopt, ranks.before,
                                                    ranks.after});
        }
    }
    // Each run of unchecked days becomes one marker, dated at its first day and carrying the day
    // that ends it. With checks on 100 and 103 and today 106, the gaps are 101 to 103 and 104 to
    // 106. Today itself never opens a gap, and neither do days before the first check.
    if (first) {
        auto checked = TRY(conn.query_all<std::int64_t>(
            "SELECT day FROM checks WHERE query_id=?1 AND day>=?2", query, from));
        const std::unordered_set<std::int64_t> check_days(checked.begin(), checked.end());
        std::int64_t i = std::max(from, *first);
        while (i < today) {
            if (check_days.contains(i)) {
                ++i;
                continue;
            }
            std::int64_t next = i + 1;
            while (next < today && !check_days.contains(next))
                ++next;
            history.markers.push_back(HistoryMarker{std::nullopt, day_text(i), "gap",
                                                    day_text(next), std::nullopt, std::nullopt,
                                                    std::nullopt});
            i = next;
        }
    }
    // Newest first; markers of the same day stay in the order notes, versions, gaps. The
    // comparison uses the output of day_text, so it relies on that form sorting by date.
    std::ranges::stable_sort(history.markers, [](const HistoryMarker& a, const HistoryMarker& b) {
        return a.day > b.day;
    });
    // This is the first check ever stored for the query, which can lie before the window.
    if (first)
        history.first_day = day_text(*first);
    return history;
}

}  // namespace velmora::db
