#include "velmora/db/library/keyword_moves.hpp"

#include <fmt/format.h>

#include <charconv>
#include <limits>

#include "keywords/trend_columns.hpp"
#include "velmora/db/foundation/days.hpp"
#include "velmora/db/foundation/derived.hpp"
#include "velmora/db/keywords/keyword_history.hpp"
#include "velmora/db/library/change_texts.hpp"
#include "velmora/db/results/id_list.hpp"

namespace velmora::db {

namespace {

std::uint32_t to_u32(std::int64_t v) {
    if (v < 0)
        return 0;
    if (v > std::numeric_limits<std::uint32_t>::max())
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

RankState place_at(std::optional<std::int64_t> rank, std::int64_t day, std::int64_t total,
                   std::int64_t since) {
    if (rank)
        return RankState::ranked(to_u32(*rank), to_u32(total));
    if (day >= since)
        return RankState::not_in_results(to_u32(total));
    return RankState::never_checked();
}

// The place the app last held in the result lists stored since the start of the baseline day
// (counted in UTC); none when it held none. The rows read start at the newest list stored in
// full before that day (the one an unchanged answer at the start of the window repeats), so the
// read stays within the window however long the history behind it is.
DbResult<std::optional<RankState>> place_from_result_lists(Connection& conn, std::int64_t query,
                                                           std::uint64_t key,
                                                           std::int64_t baseline_day) {
    auto stmt = TRY(conn.cached(
        "SELECT at,total,apps FROM result_lists WHERE query_id=?1 AND at>=coalesce((SELECT at "
        "FROM result_lists WHERE query_id=?1 AND at<?2 AND typeof(apps)='blob' AND "
        "length(apps)>0 ORDER BY at DESC LIMIT 1),?2) ORDER BY at"));
    const std::int64_t from = baseline_day * 86'400;
    TRY((stmt)->bind_all(query, from));
    std::vector<std::uint64_t> current;
    std::optional<RankState> found;
    for (;;) {
        auto has = TRY((stmt)->step());
        if (!has)
            break;
        auto cols = TRY((stmt)->row<std::int64_t, std::int64_t, SqlValue>(0));
        auto& [at, total, apps] = cols;
        // Only a list stored in full replaces the current one: an unchanged answer repeats it,
        // and an answer without results (total 0) leaves it for the rows after it.
        if (const auto* blob = std::get_if<Blob>(&apps); blob && !blob->empty()) {
            current = decode_id_list(std::span<const std::uint8_t>(*blob));
        }
        if (at < from)
            continue;
        for (std::size_t i = 0; i < current.size(); ++i) {
            if (current[i] == key) {
                found = RankState::ranked(to_u32(static_cast<std::int64_t>(i) + 1), to_u32(total));
                break;
            }
        }
    }
    return found;
}

// The points `rank_series` gives from `from` to `to` for a move (its query, app and the app's
// watched-since day), from the move's kept trend row (the row of the statement `st` has stepped
// to, columns query, app, last day, checked and ranked masks, ranks and odd values from `first`
// on). None when the row cannot serve: it is of another query or app, holds a value that is not
// an integer, or its days end so far after `to` that the window reaches before them (only a
// clock set back does that).
std::optional<RankPoints> points_from_trend(sqlite3_stmt* st, int first, std::int64_t query,
                                            std::int64_t app, std::int64_t since, std::int64_t from,
                                            std::int64_t to) {
    std::optional<std::int64_t> kept_query, kept_app, last_day, checks, ranked, odd;
    if (!read_optional_int(st, first, kept_query) || kept_query != query ||
        !read_optional_int(st, first + 1, kept_app) || kept_app != app ||
        !read_optional_int(st, first + 2, last_day) || !read_optional_int(st, first + 3, checks) ||
        !read_optional_int(st, first + 4, ranked) || !read_optional_int(st, first + 6, odd) ||
        odd > 0)
        return std::nullopt;
    RankPoints points(static_cast<std::size_t>(to - from + 1));
    if (!last_day)
        return points;  // neither a check nor a rank
    if (*last_day - (kTrendDays - 1) > from)
        return std::nullopt;
    std::string_view ranks = text_column(st, first + 5);
    const auto check_bits = static_cast<std::uint64_t>(checks.value_or(0));
    const auto rank_bits = static_cast<std::uint64_t>(ranked.value_or(0));
    for (int i = 0; i < kTrendDays; ++i) {
        const std::int64_t day = *last_day - i;
        if (day < from)
            break;
        auto& point = points[static_cast<std::size_t>(day - from)];
        if (rank_bits & (std::uint64_t{1} << i)) {
            std::int64_t rank = 0;
            if (!next_number(ranks, rank))
                return std::nullopt;
            if (day <= to)
                point = rank;
        } else if ((check_bits & (std::uint64_t{1} << i)) && day <= to && day >= since) {
            point = 0;
        }
    }
    return points;
}

// The trends from `from` to `to` of the moves (`keys`: their query and app, `since`: the app's
// watched-since day), from their kept trend rows; the moves whose rows cannot serve read theirs
// from the check and rank rows.
DbResult<void> read_trends(Connection& conn, std::vector<KeywordMoveResult>& moves,
                           std::span<const SeriesKey> keys, std::span<const std::int64_t> since,
                           std::int64_t from, std::int64_t to) {
    std::string ids = "[";
    for (std::size_t i = 0; i < moves.size(); ++i)
        ids += fmt::format("{}{}", i ? "," : "", moves[i].move.tracked_id);
    ids += ']';
    std::vector<bool> kept(moves.size(), false);
    auto stmt = TRY(conn.cached(
        "SELECT j.key,kt.query_id,kt.app_id,kt.last_day,kt.checks,kt.ranked,kt.ranks,kt.odd FROM "
        "json_each(?1) j CROSS JOIN keyword_trends kt ON kt.tracked_id=j.value"));
    TRY((stmt)->bind_all(ids));
    TRY((stmt)->each([&](Statement& row) -> DbResult<void> {
        sqlite3_stmt* st = row.handle();
        const auto i = static_cast<std::size_t>(sqlite3_column_int64(st, 0));
        if (auto points =
                points_from_trend(st, 1, keys[i].query, keys[i].app, since[i], from, to)) {
            moves[i].move.trend = std::move(*points);
            kept[i] = true;
        }
        return {};
    }));
    std::vector<std::size_t> rest;
    std::vector<SeriesKey> rest_keys;
    for (std::size_t i = 0; i < moves.size(); ++i) {
        if (!kept[i]) {
            rest.push_back(i);
            rest_keys.push_back(keys[i]);
        }
    }
    if (rest.empty())
        return {};
    // The rest in one go: a few statements instead of three per move.
    auto trends = TRY(rank_series_batch(conn, rest_keys, from, to));
    for (std::size_t j = 0; j < rest.size(); ++j)
        moves[rest[j]].move.trend = std::move(trends[j]);
    return {};
}

}  // namespace

DbResult<std::vector<KeywordMoveResult>> keyword_moves(Db& db, std::optional<std::int64_t> product,
                                                       std::int64_t days) {
    const std::int64_t today = day_of(db.clock().now_secs());
    const std::int64_t baseline_day = today - clamp_days(days);
    auto reader = read_connection(db);
    auto stmt = TRY(reader->cached(
        "SELECT "
        "t.id,t.product_id,q.id,k.text,q.country,q.platform,p.ios_app,w.since,n.day,n.total,b.day,"
        "b.total,"
        "rn.rank,rb.rank,a.key FROM tracked t JOIN products p ON p.id=t.product_id "
        "JOIN watched w ON w.app_id=p.ios_app JOIN queries q ON q.id=t.query_id JOIN keywords k ON "
        "k.id=q.keyword_id "
        "JOIN apps a ON a.id=p.ios_app "
        "JOIN checks n ON n.query_id=q.id AND n.day=(SELECT max(day) FROM checks WHERE "
        "query_id=q.id) "
        "JOIN checks b ON b.query_id=q.id AND b.day=coalesce((SELECT max(day) FROM checks WHERE "
        "query_id=q.id AND "
        "day<=?2),(SELECT min(day) FROM checks WHERE query_id=q.id)) "
        "LEFT JOIN ranks rn ON rn.query_id=q.id AND rn.app_id=p.ios_app AND rn.day=n.day "
        "LEFT JOIN ranks rb ON rb.query_id=q.id AND rb.app_id=p.ios_app AND rb.day=b.day "
        "WHERE (?1 IS NULL OR t.product_id=?1) AND p.paused=0 AND b.day<n.day"));
    TRY((stmt)->bind_all(product, baseline_day));

    struct Candidate {
        KeywordMove move;
        std::int64_t app = 0;
        std::int64_t since = 0, newest_day = 0, newest_total = 0, base_day = 0, base_total = 0;
        std::optional<std::int64_t> newest_rank, base_rank;
        std::string key;
    };
    std::vector<Candidate> candidates;
    for (;;) {
        auto has = TRY((stmt)->step());
        if (!has)
            break;
        auto cols =
            TRY((stmt)
                    ->row<std::int64_t, std::int64_t, std::int64_t, std::string, std::string,
                          std::string, std::int64_t, std::int64_t, std::int64_t, std::int64_t,
                          std::int64_t, std::int64_t, std::optional<std::int64_t>,
                          std::optional<std::int64_t>, std::string>(0));
        auto& [tid, pid, qid, text, country, platform, app, since, nday, ntotal, bday, btotal,
               nrank, brank, key] = cols;
        Candidate c;
        c.move.tracked_id = tid;
        c.move.product_id = pid;
        c.move.query_id = qid;
        c.move.text = std::move(text);
        c.move.country = std::move(country);
        c.move.platform = platform == "ipad"  ? core::Platform::ipad
                          : platform == "mac" ? core::Platform::mac
                                              : core::Platform::iphone;
        c.app = app;
        c.since = since;
        c.newest_day = nday;
        c.newest_total = ntotal;
        c.base_day = bday;
        c.base_total = btotal;
        c.newest_rank = nrank;
        c.base_rank = brank;
        c.key = std::move(key);
        candidates.push_back(std::move(c));
    }
    // The main statement is done before the per-keyword reads run on the same connection.
    stmt.statement().reset();

    std::vector<KeywordMoveResult> out;
    std::vector<SeriesKey> trend_keys;
    std::vector<std::int64_t> move_since;
    for (auto& c : candidates) {
        RankState newest = place_at(c.newest_rank, c.newest_day, c.newest_total, c.since);
        RankState baseline = place_at(c.base_rank, c.base_day, c.base_total, c.since);
        if (!c.newest_rank && !c.base_rank) {
            if (auto number = numeric_app_key(c.key)) {
                auto found =
                    TRY(place_from_result_lists(*reader, c.move.query_id, *number, baseline_day));
                if (found)
                    baseline = *found;
            }
        }
        using Kind = RankState::Kind;
        if (baseline.state != Kind::ranked && baseline.state != Kind::not_in_results)
            continue;
        if (baseline == newest)
            continue;
        if (baseline.state == Kind::ranked) {
            if (c.newest_rank && to_u32(*c.newest_rank) == baseline.rank)
                continue;
        } else if (!c.newest_rank) {
            continue;
        }
        KeywordMove move = std::move(c.move);
        if (baseline.state == Kind::ranked)
            move.before = baseline.rank;
        if (c.newest_rank)
            move.now = to_u32(*c.newest_rank);
        if (move.before && move.now)
            move.change =
                static_cast<std::int32_t>(static_cast<std::int64_t>(*move.before) - *move.now);
        trend_keys.push_back(SeriesKey{move.query_id, c.app});
        move_since.push_back(c.since);
        out.push_back(KeywordMoveResult{std::move(move), baseline, newest});
    }
    TRY(read_trends(*reader, out, trend_keys, move_since, today - 29, today));
    return out;
}

}  // namespace velmora::db
