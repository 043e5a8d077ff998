#include "velmora/db/library/keyword_moves.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <iterator>
#include <limits>
#include <span>
#include <string>
#include <unordered_map>

#include "keywords/trend_columns.hpp"
#include "results/id_list_column.hpp"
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
// (counted in UTC); none when it held none. An unchanged answer (an empty or absent list)
// repeats the list stored in full before it, so the rows fall into runs that share one list: a
// list stored in full and the rows after it up to the next one. The rows are read newest first,
// a run at a time, and the read ends at the first run whose list holds the app (its newest row
// is the answer) or at the run in force when the window opens; the history behind the window
// is not read, however long it is.
DbResult<std::optional<RankState>> place_from_result_lists(Connection& conn, std::int64_t query,
                                                           std::uint64_t key,
                                                           std::int64_t baseline_day) {
    auto stmt = TRY(
        conn.cached("SELECT at,total,apps FROM result_lists WHERE query_id=?1 ORDER BY at DESC"));
    const std::int64_t from = baseline_day * 86'400;
    TRY((stmt)->bind_all(query));
    // The newest row of the run being read: its time and total.
    std::optional<std::pair<std::int64_t, std::int64_t>> newest;
    for (;;) {
        auto has = TRY((stmt)->step());
        if (!has)
            break;  // rows before any list stored in full hold no list
        auto cols = TRY((stmt)->row<std::int64_t, std::int64_t>(0));
        auto& [at, total] = cols;
        if (!newest)
            newest.emplace(at, total);
        const auto list = id_list_column(*stmt, 2);
        if (list.empty())
            continue;  // the run goes on to the list stored in full before this row
        // The run's rows all stand for this list; the newest of them is the last that matched.
        if (newest->first < from)
            break;
        if (const auto place = first_place(list, key))
            return std::optional<RankState>{
                RankState::ranked(to_u32(*place), to_u32(newest->second))};
        if (at < from)
            break;  // the list in force when the window opens
        newest.reset();
    }
    return std::optional<RankState>{};
}

// The last day and the checked and ranked masks of a kept trend row (the row of the statement
// `st` has stepped to, columns query, app, last day, masks, ranks and odd values from `first`
// on); none when it is of another query or app or holds a value that is not an integer.
struct TrendHead {
    std::optional<std::int64_t> last_day, checks, ranked;
};
std::optional<TrendHead> trend_head(sqlite3_stmt* st, int first, std::int64_t query,
                                    std::int64_t app) {
    std::optional<std::int64_t> kept_query, kept_app, odd;
    TrendHead head;
    if (!read_optional_int(st, first, kept_query) || kept_query != query ||
        !read_optional_int(st, first + 1, kept_app) || kept_app != app ||
        !read_optional_int(st, first + 2, head.last_day) ||
        !read_optional_int(st, first + 3, head.checks) ||
        !read_optional_int(st, first + 4, head.ranked) || !read_optional_int(st, first + 6, odd) ||
        odd > 0)
        return std::nullopt;
    return head;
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
    const auto head = trend_head(st, first, query, app);
    if (!head)
        return std::nullopt;
    const auto& [last_day, checks, ranked] = *head;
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

// The newest check of a move's query and the newest on or before its baseline day, with their
// totals and the app's ranks on those days.
struct MoveChecks {
    std::int64_t newest_day = 0, newest_total = 0, base_day = 0, base_total = 0;
    std::optional<std::int64_t> newest_rank, base_rank;
};

// What a kept trend row tells of a move's checks.
struct KeptChecks {
    bool serves = false;               // false: the row cannot tell, the check rows must
    std::optional<MoveChecks> checks;  // none: the move has no baseline check before its newest
};

// Reads the integers of a list joined by "," into `out`; false when the list holds anything
// else or not exactly as many as `out` has room for.
bool read_numbers(std::string_view text, std::span<std::int64_t> out) {
    std::size_t n = 0;
    while (!text.empty()) {
        if (n == out.size() || !next_number(text, out[n]))
            return false;
        ++n;
    }
    return n == out.size();
}

// A move's checks from its kept trend row (the row of the statement `st` has stepped to,
// columns query, app, last day, checked and ranked masks, ranks, odd values, the newest two
// totals and the totals after them from `first` on), for the baseline day `baseline_day`. The row
// cannot tell when it is of another query or app, holds a value that is not an integer, has no
// check among its days, or none of its checked days is on or before the baseline day (the baseline
// check, if any, is older).
KeptChecks checks_from_trend(sqlite3_stmt* st, int first, std::int64_t query, std::int64_t app,
                             std::int64_t baseline_day) {
    const auto head = trend_head(st, first, query, app);
    if (!head)
        return {};
    const auto& [last_day, checks, ranked] = *head;
    if (!last_day)
        return {true, std::nullopt};  // neither a check nor a rank
    const auto check_bits = static_cast<std::uint64_t>(checks.value_or(0));
    const auto rank_bits = static_cast<std::uint64_t>(ranked.value_or(0));
    // Bit i is the day `last_day` - i: the baseline check is the lowest set bit from `lowest`.
    const std::int64_t lowest = std::max<std::int64_t>(0, *last_day - baseline_day);
    if (check_bits == 0 || lowest >= kTrendDays)
        return {};
    const std::uint64_t on_or_before = check_bits & (~std::uint64_t{0} << lowest);
    if (on_or_before == 0)
        return {};
    const auto checked = static_cast<std::size_t>(std::popcount(check_bits));
    std::array<std::int64_t, kTrendDays> totals{}, ranks{};
    std::array<std::optional<std::int64_t>, 2> newest_two;
    for (std::size_t i = 0; i < newest_two.size(); ++i) {
        if (!read_optional_int(st, first + 7 + static_cast<int>(i), newest_two[i]) ||
            newest_two[i].has_value() != (i < checked))
            return {};
        totals[i] = newest_two[i].value_or(0);
    }
    if (!read_numbers(text_column(st, first + 9), std::span(totals).first(checked).subspan(
                                                      std::min<std::size_t>(checked, 2))) ||
        !read_numbers(text_column(st, first + 5),
                      std::span(ranks).first(static_cast<std::size_t>(std::popcount(rank_bits)))))
        return {};
    const int newest = std::countr_zero(check_bits);
    const int base = std::countr_zero(on_or_before);
    if (base <= newest)
        return {true, std::nullopt};  // the baseline is the newest check
    const auto below = [](std::uint64_t bits, int i) {
        return static_cast<std::size_t>(std::popcount(bits & ((std::uint64_t{1} << i) - 1)));
    };
    const auto rank_on = [&](int i) -> std::optional<std::int64_t> {
        if (!(rank_bits & (std::uint64_t{1} << i)))
            return std::nullopt;
        return ranks[below(rank_bits, i)];
    };
    MoveChecks out;
    out.newest_day = *last_day - newest;
    out.newest_total = totals[0];
    out.newest_rank = rank_on(newest);
    out.base_day = *last_day - base;
    out.base_total = totals[below(check_bits, base)];
    out.base_rank = rank_on(base);
    return {true, out};
}

// A move's checks for a window longer than the trend rows' days: the newest check from the kept
// trend row (as `checks_from_trend` reads it, from `first` on) and the baseline from the kept
// checks of the last days (day, total and rank from `kept` on of the row `st` has stepped to:
// the newest kept check on or before the baseline day, else the oldest kept one). When the kept
// days reach back to the baseline day, they hold every check from then on: a check on or before
// it is among them, and without one none is older than them, so the oldest is the first check.
// The rows cannot tell when the trend row cannot, has no check, or the baseline day lies before
// the kept days.
KeptChecks checks_from_days(sqlite3_stmt* st, int first, int kept, std::int64_t query,
                            std::int64_t app, std::int64_t baseline_day) {
    const auto head = trend_head(st, first, query, app);
    if (!head)
        return {};
    const auto& [last_day, checks, ranked] = *head;
    if (!last_day)
        return {true, std::nullopt};  // neither a check nor a rank
    const auto check_bits = static_cast<std::uint64_t>(checks.value_or(0));
    const auto rank_bits = static_cast<std::uint64_t>(ranked.value_or(0));
    if (check_bits == 0)
        return {};
    const int newest = std::countr_zero(check_bits);
    const std::int64_t newest_day = *last_day - newest;
    if (baseline_day <= newest_day - kCheckDaySpan)
        return {};
    std::optional<std::int64_t> newest_total, base_day, base_total, base_rank;
    if (!read_optional_int(st, first + 7, newest_total) || !newest_total ||
        !read_optional_int(st, kept, base_day) || !base_day ||
        !read_optional_int(st, kept + 1, base_total) || !base_total ||
        !read_optional_int(st, kept + 2, base_rank))
        return {};
    if (*base_day >= newest_day)
        return {true, std::nullopt};  // the baseline is the newest check
    MoveChecks out;
    out.newest_day = newest_day;
    out.newest_total = *newest_total;
    if (rank_bits & (std::uint64_t{1} << newest)) {
        std::string_view ranks = text_column(st, first + 5);
        const int before = std::popcount(rank_bits & ((std::uint64_t{1} << newest) - 1));
        std::int64_t rank = 0;
        for (int i = 0; i <= before; ++i) {
            if (!next_number(ranks, rank))
                return {};
        }
        out.newest_rank = rank;
    }
    out.base_day = *base_day;
    out.base_total = *base_total;
    out.base_rank = base_rank;
    return {true, out};
}

// The columns and rows of a move's tracked row, its product's App Store app and the app's
// watched-since day and key, and the condition on them.
constexpr std::string_view kMoveColumns =
    "t.id,t.product_id,q.id,k.text,q.country,q.platform,p.ios_app,w.since,a.key";
constexpr std::string_view kMoveRows =
    "FROM tracked t JOIN products p ON p.id=t.product_id JOIN watched w ON w.app_id=p.ios_app "
    "JOIN queries q ON q.id=t.query_id JOIN keywords k ON k.id=q.keyword_id JOIN apps a ON "
    "a.id=p.ios_app";
constexpr std::string_view kMoveWhere = "(?1 IS NULL OR t.product_id=?1) AND p.paused=0";

// The statement of the moves' checks read from the check and rank rows, for the tracked rows
// of `only`: the move's columns, then the newest check's day and total, the baseline check's day
// and total and the app's ranks on both days.
std::string moves_from_checks_sql(std::string_view only) {
    return fmt::format(
        "SELECT {},n.day,n.total,b.day,b.total,rn.rank,rb.rank {} "
        "JOIN checks n ON n.query_id=q.id AND n.day=(SELECT max(day) FROM checks WHERE "
        "query_id=q.id) "
        "JOIN checks b ON b.query_id=q.id AND b.day=coalesce((SELECT max(day) FROM checks WHERE "
        "query_id=q.id AND day<=?2),(SELECT min(day) FROM checks WHERE query_id=q.id)) "
        "LEFT JOIN ranks rn ON rn.query_id=q.id AND rn.app_id=p.ios_app AND rn.day=n.day "
        "LEFT JOIN ranks rb ON rb.query_id=q.id AND rb.app_id=p.ios_app AND rb.day=b.day "
        "WHERE {} AND b.day<n.day{} ORDER BY t.product_id,t.query_id",
        kMoveColumns, kMoveRows, kMoveWhere, only);
}

// A candidate's place row (`list_places`): the app key's bytes as the row keeps them and the
// kept run of its search's result lists; `present` false without a row.
struct KeptPlace {
    bool present = false;
    std::optional<std::int64_t> query, newest, list_at, last_at, last_total;
    std::optional<std::string> key;
};

struct Candidate {
    KeywordMove move;
    std::int64_t app = 0;
    std::int64_t since = 0;
    std::string key;
    std::optional<MoveChecks> checks;
    KeptPlace place;
};

// The place row's columns (query, key, newest, list, last row and its total) from `first` on of
// the row `st` has stepped to; none present when a value is not of the type the rows keep.
KeptPlace kept_place_of(sqlite3_stmt* st, int first) {
    KeptPlace p;
    if (sqlite3_column_type(st, first) == SQLITE_NULL)
        return p;  // no place row
    const int key_type = sqlite3_column_type(st, first + 1);
    if (!read_optional_int(st, first, p.query) || !read_optional_int(st, first + 2, p.newest) ||
        !read_optional_int(st, first + 3, p.list_at) ||
        !read_optional_int(st, first + 4, p.last_at) ||
        !read_optional_int(st, first + 5, p.last_total) ||
        (key_type != SQLITE_NULL && key_type != SQLITE_BLOB))
        return p;
    if (key_type == SQLITE_BLOB) {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(st, first + 1));
        p.key.emplace(bytes ? bytes : "",
                      static_cast<std::size_t>(sqlite3_column_bytes(st, first + 1)));
    }
    p.present = true;
    return p;
}

// The place row's columns, as `kept_place_of` reads them.
constexpr std::string_view kPlaceColumns =
    "lp.query_id,lp.key,lp.newest,lp.list_at,lp.last_at,lp.last_total";

// What the kept place row tells of the place the app last held in the result lists since the
// start of the baseline day: `served` false when it cannot tell (no row, another query or key,
// a window that reaches before the span it looked over, or a list that turns out not to hold
// the app), and then `place_from_result_lists` walks the lists.
struct KeptAnswer {
    bool served = false;
    std::optional<RankState> place;
};
DbResult<KeptAnswer> place_from_kept(Connection& conn, const KeptPlace& kept, std::int64_t query,
                                     std::uint64_t key, std::int64_t baseline_day) {
    if (!kept.present || kept.query != query || !kept.key)
        return KeptAnswer{};
    const std::uint64_t ids[] = {key};
    const IdList bytes = encode_app_ids(ids);
    if (std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()) != *kept.key)
        return KeptAnswer{};
    if (!kept.newest)
        return KeptAnswer{true, std::nullopt};  // no stored list at all
    const std::int64_t from = baseline_day * 86'400;
    if (from <= *kept.newest - kListPlaceSpanSecs)
        return KeptAnswer{};
    if (!kept.last_at || *kept.last_at < from)
        return KeptAnswer{true, std::nullopt};
    if (!kept.list_at || !kept.last_total)
        return KeptAnswer{};
    auto stmt = TRY(conn.cached("SELECT apps FROM result_lists WHERE query_id=?1 AND at=?2"));
    TRY((stmt)->bind_all(query, *kept.list_at));
    const auto has = TRY((stmt)->step());
    if (!has)
        return KeptAnswer{};
    const auto place = first_place(id_list_column(*stmt, 0), key);
    if (!place)
        return KeptAnswer{};  // the bytes stood in the list as part of another id
    return KeptAnswer{true, RankState::ranked(to_u32(*place), to_u32(*kept.last_total))};
}

// A candidate from the move's columns of the row `stmt` has stepped to, with its place row's
// columns from `place`.
DbResult<Candidate> candidate_of(const Statement& stmt, int place) {
    auto cols = TRY((stmt.row<std::int64_t, std::int64_t, std::int64_t, std::string, std::string,
                              std::string, std::int64_t, std::int64_t, std::string>(0)));
    auto& [tid, pid, qid, text, country, platform, app, since, key] = cols;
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
    c.key = std::move(key);
    c.place = kept_place_of(stmt.handle(), place);
    return c;
}

// The checks read from the check and rank rows, from column 9 of the row `stmt` has stepped to.
DbResult<MoveChecks> checks_of(const Statement& stmt) {
    auto cols = TRY((stmt.row<std::int64_t, std::int64_t, std::int64_t, std::int64_t,
                              std::optional<std::int64_t>, std::optional<std::int64_t>>(9)));
    auto& [nday, ntotal, bday, btotal, nrank, brank] = cols;
    return MoveChecks{nday, ntotal, bday, btotal, nrank, brank};
}

// A move found, with what its trend is read from: `trend_read` once its trend is in place.
struct FoundMove {
    KeywordMoveResult result;
    SeriesKey key;
    std::int64_t since = 0;
    bool trend_read = false;
};

// The move of a candidate with its checks, or none when its place did not move.
DbResult<std::optional<FoundMove>> move_of(Connection& conn, Candidate& c,
                                           std::int64_t baseline_day) {
    const MoveChecks& k = *c.checks;
    RankState newest = place_at(k.newest_rank, k.newest_day, k.newest_total, c.since);
    RankState baseline = place_at(k.base_rank, k.base_day, k.base_total, c.since);
    if (!k.newest_rank && !k.base_rank) {
        if (auto number = numeric_app_key(c.key)) {
            auto kept = TRY(place_from_kept(conn, c.place, c.move.query_id, *number, baseline_day));
            if (!kept.served)
                kept.place =
                    TRY(place_from_result_lists(conn, c.move.query_id, *number, baseline_day));
            if (kept.place)
                baseline = *kept.place;
        }
    }
    using Kind = RankState::Kind;
    if (baseline.state != Kind::ranked && baseline.state != Kind::not_in_results)
        return std::optional<FoundMove>{};
    if (baseline == newest)
        return std::optional<FoundMove>{};
    if (baseline.state == Kind::ranked) {
        if (k.newest_rank && to_u32(*k.newest_rank) == baseline.rank)
            return std::optional<FoundMove>{};
    } else if (!k.newest_rank) {
        return std::optional<FoundMove>{};
    }
    KeywordMove move = std::move(c.move);
    if (baseline.state == Kind::ranked)
        move.before = baseline.rank;
    if (k.newest_rank)
        move.now = to_u32(*k.newest_rank);
    if (move.before && move.now)
        move.change =
            static_cast<std::int32_t>(static_cast<std::int64_t>(*move.before) - *move.now);
    FoundMove found;
    found.key = SeriesKey{move.query_id, c.app};
    found.since = c.since;
    found.result = KeywordMoveResult{std::move(move), baseline, newest};
    return std::optional<FoundMove>{std::move(found)};
}

// The moves, ordered by product and query. A window that fits in the kept trend rows' days takes
// the checks and the trend from there (a few pages for every search), in one pass, and reads the
// check and rank rows only for the moves whose rows cannot tell; a longer one reads the checks
// from those rows for all.
DbResult<std::vector<FoundMove>> read_moves(Connection& conn, std::optional<std::int64_t> product,
                                            std::int64_t days, std::int64_t baseline_day,
                                            std::int64_t today) {
    std::vector<FoundMove> found;
    // A window the trend rows span takes its checks from them; a longer one its newest check
    // from them and its baseline from the kept checks of the last days.
    const bool long_window = days >= kTrendDays;
    auto stmt = TRY(conn.cached(fmt::format(
        "SELECT {},kt.query_id,kt.app_id,kt.last_day,kt.checks,kt.ranked,kt.ranks,kt.odd,"
        "kt.last_total,kt.previous_total,kt.older_totals,{}{} {} LEFT JOIN keyword_trends kt ON "
        "kt.tracked_id=t.id LEFT JOIN list_places lp ON lp.tracked_id=t.id {}WHERE {} ORDER BY "
        "t.product_id,t.query_id",
        kMoveColumns, kPlaceColumns, long_window ? ",kd.day,kd.total,kd.rank" : "", kMoveRows,
        long_window ? "LEFT JOIN keyword_days kd ON kd.query_id=q.id AND kd.app_id=p.ios_app AND "
                      "kd.day=coalesce((SELECT max(day) FROM keyword_days WHERE query_id=q.id AND "
                      "app_id=p.ios_app AND day<=?2),(SELECT min(day) FROM keyword_days WHERE "
                      "query_id=q.id AND app_id=p.ios_app)) "
                    : "",
        kMoveWhere)));
    if (long_window)
        TRY((stmt)->bind_all(product, baseline_day));
    else
        TRY((stmt)->bind_all(product));
    std::string rest = "[";
    std::vector<Candidate> pending;
    std::unordered_map<std::int64_t, std::size_t> rest_at;
    TRY((stmt)->each([&](Statement& row) -> DbResult<void> {
        sqlite3_stmt* st = row.handle();
        // The place row's columns follow the move's 9 and the trend row's 10.
        auto c = TRY(candidate_of(row, 19));
        // The kept checks of the last days follow the place row's 6 columns.
        auto kept = long_window ? checks_from_days(st, 9, 25, c.move.query_id, c.app, baseline_day)
                                : checks_from_trend(st, 9, c.move.query_id, c.app, baseline_day);
        if (kept.serves && !kept.checks)
            return {};
        if (!kept.serves) {
            rest += fmt::format("{}{}", rest_at.empty() ? "" : ",", c.move.tracked_id);
            rest_at.emplace(c.move.tracked_id, pending.size());
            pending.push_back(std::move(c));
            return {};
        }
        c.checks = kept.checks;
        auto move = TRY(move_of(conn, c, baseline_day));
        if (!move)
            return {};
        // The trend from the same kept row, while it is at hand.
        if (auto points = points_from_trend(st, 9, move->key.query, move->key.app, move->since,
                                            today - 29, today)) {
            move->result.move.trend = std::move(*points);
            move->trend_read = true;
        }
        found.push_back(std::move(*move));
        return {};
    }));
    if (rest_at.empty())
        return found;
    rest += ']';
    auto from_rows =
        TRY(conn.cached(moves_from_checks_sql(" AND t.id IN (SELECT value FROM json_each(?3))")));
    TRY((from_rows)->bind_all(product, baseline_day, rest));
    TRY((from_rows)->each([&](Statement& row) -> DbResult<void> {
        const auto tid = TRY(row.get<std::int64_t>(0));
        if (auto at = rest_at.find(tid); at != rest_at.end())
            pending[at->second].checks = TRY(checks_of(row));
        return {};
    }));
    // A move whose check rows hold no baseline before the newest check is none; the others join
    // the moves in their place.
    std::vector<FoundMove> more;
    for (auto& c : pending) {
        if (!c.checks)
            continue;
        if (auto move = TRY(move_of(conn, c, baseline_day)))
            more.push_back(std::move(*move));
    }
    std::vector<FoundMove> all;
    all.reserve(found.size() + more.size());
    std::merge(std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()),
               std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()),
               std::back_inserter(all), [](const FoundMove& a, const FoundMove& b) {
                   return std::pair(a.result.move.product_id, a.result.move.query_id) <
                          std::pair(b.result.move.product_id, b.result.move.query_id);
               });
    return all;
}

}  // namespace

DbResult<std::vector<KeywordMoveResult>> keyword_moves(Db& db, std::optional<std::int64_t> product,
                                                       std::int64_t days) {
    const std::int64_t today = day_of(db.clock().now_secs());
    const std::int64_t window = clamp_days(days);
    const std::int64_t baseline_day = today - window;
    auto reader = read_connection(db);
    auto found = TRY(read_moves(*reader, product, window, baseline_day, today));

    // The trends not read with the moves, in one go.
    std::vector<KeywordMoveResult> unread;
    std::vector<SeriesKey> trend_keys;
    std::vector<std::int64_t> move_since;
    for (auto& f : found) {
        if (f.trend_read)
            continue;
        unread.push_back(std::move(f.result));
        trend_keys.push_back(f.key);
        move_since.push_back(f.since);
    }
    TRY(read_trends(*reader, unread, trend_keys, move_since, today - 29, today));
    std::vector<KeywordMoveResult> out;
    out.reserve(found.size());
    std::size_t next = 0;
    for (auto& f : found)
        out.push_back(f.trend_read ? std::move(f.result) : std::move(unread[next++]));
    return out;
}

}  // namespace velmora::db
