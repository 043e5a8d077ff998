/*
 * Builds the rank history of one query for a chart: a line of daily points per app, the best rank,
 * and markers for notes, versions and days without checks. `read_keyword_history` first settles
 * the span of days, then has `rank_series` fill a line for each app over that same span. The line
 * of the first app also gives the ranks before and after each note and version. Days are whole
 * numbers until they are put into the result as text.
 */
#include "velmora/db/keyword_history.hpp"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "velmora/db/days.hpp"

namespace velmora::db {

// The first day from which a missing rank means something for the app. Without an app, or for one
// not in `watched`, it is the largest integer, so that `day >= since` fails for real days.
DbResult<std::int64_t> watched_since(Connection& conn, std::optional<std::int64_t> app) {
    constexpr auto never = std::numeric_limits<std::int64_t>::max();
    if (!app)
        return never;
    auto since =
        conn.query_optional<std::int64_t>("SELECT since FROM watched WHERE app_id=?1", *app);
    if (!since)
        return std::unexpected(since.error());
    return since->value_or(never);
}

// One point per day, both ends included, at index `day - from`. An empty point means nothing is
// known, 0 means checked but not ranked, and a positive number is the rank. With from 100, to 103,
// since 102, checks on 101 to 103 and rank 5 on 103, the points are empty, empty, 0, 5.
DbResult<RankPoints> rank_series(Connection& conn, std::int64_t query, std::int64_t app,
                                 std::int64_t from, std::int64_t to) {
    RankPoints points(to < from ? 0 : static_cast<std::size_t>(to - from + 1));
    auto since = watched_since(conn, app);
    if (!since)
        return std::unexpected(since.error());
    auto checks = conn.query_all<std::int64_t>(
        "SELECT day FROM checks WHERE query_id=?1 AND day BETWEEN ?2 AND ?3", query, from, to);
    if (!checks)
        return std::unexpected(checks.error());
    for (const auto day : *checks) {
        if (day >= *since)
            points[static_cast<std::size_t>(day - from)] = 0;
    }
    auto ranks = conn.query_all<std::int64_t, std::int64_t>(
        "SELECT day,rank FROM ranks WHERE query_id=?1 AND app_id=?2 AND day BETWEEN ?3 AND ?4",
        query, app, from, to);
    if (!ranks)
        return std::unexpected(ranks.error());
    // Must follow the zeros, which it overwrites. A stored rank counts even before `since`, as it
    // needs no inference from a check.
    for (const auto& [day, rank] : *ranks)
        points[static_cast<std::size_t>(day - from)] = rank;
    return points;
}

RanksAround ranks_around(std::int64_t first_day, const RankPoints& points, std::int64_t day) {
    const std::int64_t i = day - first_day;
    auto at = [&](std::int64_t index) -> std::optional<std::int64_t> {
        if (index < 0 || index >= static_cast<std::int64_t>(points.size()))
            return std::nullopt;
        const auto& point = points[static_cast<std::size_t>(index)];
        if (point && *point > 0)
            return point;
        return std::nullopt;
    };
    // Before is the nearest ranked day of the three earlier ones, else the day itself. After is
    // tried from a week later down to four days later. For day 105 that is 104, 103, 102, 105 and
    // then 112, 111, 110, 109. Zeros, empty points and days outside the line are passed over.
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

DbResult<KeywordHistory> read_keyword_history(Db& db, std::int64_t query,
                                              std::optional<std::int64_t> product,
                                              std::span<const std::int64_t> apps,
                                              std::int64_t days) {
    auto reader = read_connection(db);
    Connection& conn = *reader;
    const std::int64_t today = day_of(db.clock().now_secs());

    // `min` gives a row even when there are no checks, with NULL in it, hence the optional inside
    // the result.
    auto first = conn.query_one<std::optional<std::int64_t>>(
        "SELECT min(day) FROM checks WHERE query_id=?1", query);
    if (!first)
        return std::unexpected(first.error());
    std::int64_t from = 0;
    if (days >= 1) {
        // Nothing is stored before day 0 (1970-01-01): a longer span draws from there, so
        // that a huge number of days cannot ask for more points than memory holds.
        const std::int64_t earliest = std::min<std::int64_t>(0, first->value_or(0));
        // The span includes today: 7 days on day 20000 start at 19994.
        from = days - 1 >= today - earliest ? earliest : today - days + 1;
    } else if (*first) {
        // No span asked for: everything since the first check, but at least seven days. A first
        // check on day 19998 with today 20000 still starts at 19994.
        from = std::min(**first, today - 6);
    } else {
        from = today - 29;
    }

    KeywordHistory history;
    history.from = day_text(from);
    history.to = day_text(today);
    // Apps past the sixth are left out; an app that cannot be read fails the whole call.
    for (std::size_t n = 0; n < apps.size() && n < 6; ++n) {
        auto app = app_by_id(conn, apps[n]);
        if (!app)
            return std::unexpected(app.error());
        auto points = rank_series(conn, query, apps[n], from, today);
        if (!points)
            return std::unexpected(points.error());
        history.series.push_back(HistorySeries{std::move(*app), std::move(*points)});
    }
    if (!apps.empty()) {
        // Not limited to the span, so the best rank may lie before the first point drawn. Among
        // equal ranks the latest day wins.
        auto best = conn.query_optional<std::int64_t, std::int64_t>(
            "SELECT rank,day FROM ranks WHERE query_id=?1 AND app_id=?2 ORDER BY rank,day DESC "
            "LIMIT 1",
            query, apps[0]);
        if (!best)
            return std::unexpected(best.error());
        if (*best)
            history.best = BestRank{std::get<0>(**best), day_text(std::get<1>(**best))};
    }

    static const RankPoints no_points;
    const RankPoints& line = history.series.empty() ? no_points : history.series.front().points;
    auto around = [&](std::int64_t day) {
        return history.series.empty() ? RanksAround{} : ranks_around(from, line, day);
    };

    if (product) {
        // A note without a keyword belongs to the whole product and is shown for each of its
        // queries; one with a keyword is shown only when the query has that keyword.
        auto notes = conn.query_all<std::int64_t, std::int64_t, std::string, std::string>(
            "SELECT a.id,a.day,a.text,a.by FROM annotations a WHERE a.product_id=?1 AND a.day>=?2 "
            "AND (a.keyword_id IS "
            "NULL OR a.keyword_id=(SELECT keyword_id FROM queries WHERE id=?3))",
            *product, from, query);
        if (!notes)
            return std::unexpected(notes.error());
        for (auto& [id, day, text, by] : *notes) {
            const auto ranks = around(day);
            history.markers.push_back(HistoryMarker{id, day_text(day), "note", std::move(text),
                                                    std::move(by), ranks.before, ranks.after});
        }
    }
    if (!apps.empty()) {
        auto versions = conn.query_all<std::int64_t, std::string>(
            "SELECT DISTINCT day,after FROM page_changes WHERE app_id=?1 AND what='version' AND "
            "day>=?2 AND after IS "
            "NOT NULL GROUP BY after",
            apps[0], from);
        if (!versions)
            return std::unexpected(versions.error());
        for (auto& [day, version] : *versions) {
            const auto ranks = around(day);
            history.markers.push_back(HistoryMarker{std::nullopt, day_text(day), "version",
                                                    std::move(version), std::nullopt, ranks.before,
                                                    ranks.after});
        }
    }
    if (*first) {
        auto checked = conn.query_all<std::int64_t>(
            "SELECT day FROM checks WHERE query_id=?1 AND day>=?2", query, from);
        if (!checked)
            return std::unexpected(checked.error());
        const std::unordered_set<std::int64_t> check_days(checked->begin(), checked->end());
        // Days before the first check are not a gap, and today is never counted, since its check
        // may still come. With checks on 10 and 13 and today 16, the markers are 11 with text 13
        // and 14 with text 16: the text is the day the gap ends, itself not part of it.
        std::int64_t i = std::max(from, **first);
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
    // Newest first. Being stable, the sort keeps notes before versions and versions before gaps on
    // the same day, the order they were added in.
    std::ranges::stable_sort(history.markers, [](const HistoryMarker& a, const HistoryMarker& b) {
        return a.day > b.day;
    });
    if (*first)
        history.first_day = day_text(**first);
    return history;
}

}  // namespace velmora::db
