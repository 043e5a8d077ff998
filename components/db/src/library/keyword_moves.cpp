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
#include "velmora/core/text/utf8.hpp"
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

// A kept trend row (the row of the statement `st` has stepped to, columns query, app, last day,
// checked and ranked masks, ranks and odd values from `first` on), read once for all that is
// asked of it; none when it is of another query or app, holds a value that is not an integer, or
// a mask with a day it does not keep. Bit i of the masks is the day `last_day` - i. The ranks
// list is read as far as it holds numbers, one for each ranked day, newest first.
struct TrendRow {
    // The ranks are left unset: only the first `ranks_read` are ever read.
    TrendRow() {}  // not `= default`, which would clear them
    std::optional<std::int64_t> last_day;
    std::uint64_t check_bits = 0, rank_bits = 0;
    // The masks hold no more days than a row keeps, so the list never has more ranks than this.
    std::array<std::int64_t, kTrendDays> ranks;
    std::size_t ranks_read = 0;  // how many of `ranks` the list gave
    bool ranks_exact = false;    // the list is exactly one number for each ranked day
};
std::optional<TrendRow> trend_row(sqlite3_stmt* st, int first, std::int64_t query,
                                  std::int64_t app) {
    std::optional<std::int64_t> kept_query, kept_app, checks, ranked, odd;
    std::optional<TrendRow> out(std::in_place);
    TrendRow& row = *out;
    if (!read_optional_int(st, first, kept_query) || kept_query != query ||
        !read_optional_int(st, first + 1, kept_app) || kept_app != app ||
        !read_optional_int(st, first + 2, row.last_day) ||
        !read_optional_int(st, first + 3, checks) || !read_optional_int(st, first + 4, ranked) ||
        !read_optional_int(st, first + 6, odd) || odd > 0)
        return std::nullopt;
    row.check_bits = static_cast<std::uint64_t>(checks.value_or(0));
    row.rank_bits = static_cast<std::uint64_t>(ranked.value_or(0));
    // A mask with a day the row does not keep is not one the derived step writes.
    if ((row.check_bits | row.rank_bits) >> kTrendDays)
        return std::nullopt;
    if (!row.last_day)
        return out;  // neither a check nor a rank: the list is not read
    std::string_view ranks = text_column(st, first + 5);
    const auto wanted = static_cast<std::size_t>(std::popcount(row.rank_bits));
    while (row.ranks_read < wanted && next_number(ranks, row.ranks[row.ranks_read]))
        ++row.ranks_read;
    row.ranks_exact = row.ranks_read == wanted && ranks.empty();
    return out;
}

// The points `rank_series` gives from `from` to `to` for a move (its watched-since day `since`),
// from the move's kept trend row. None when the row cannot serve: `trend_row` gave none, a
// ranked day of the window has no number in the list, or its days end so far after `to` that the
// window reaches before them (only a clock set back does that).
std::optional<RankPoints> points_from_trend(const std::optional<TrendRow>& row, std::int64_t since,
                                            std::int64_t from, std::int64_t to) {
    if (!row)
        return std::nullopt;
    RankPoints points(static_cast<std::size_t>(to - from + 1));
    if (!row->last_day)
        return points;  // neither a check nor a rank
    const std::int64_t last_day = *row->last_day;
    if (last_day - (kTrendDays - 1) > from)
        return std::nullopt;
    std::size_t next_rank = 0;
    for (int i = 0; i < kTrendDays; ++i) {
        const std::int64_t day = last_day - i;
        if (day < from)
            break;
        auto& point = points[static_cast<std::size_t>(day - from)];
        if (row->rank_bits & (std::uint64_t{1} << i)) {
            if (next_rank == row->ranks_read)
                return std::nullopt;
            const std::int64_t rank = row->ranks[next_rank++];
            if (day <= to)
                point = rank;
        } else if ((row->check_bits & (std::uint64_t{1} << i)) && day <= to && day >= since) {
            point = 0;
        }
    }
    return points;
}

// A move whose trend was not read with it: its place among the moves, its query and app and the
// app's watched-since day.
struct UnreadTrend {
    std::size_t at = 0;
    SeriesKey key;
    std::int64_t since = 0;
};

// The trends from `from` to `to` of the moves `unread` names, from their kept trend rows; the
// moves whose rows cannot serve read theirs from the check and rank rows.
DbResult<void> read_trends(Connection& conn, std::vector<KeywordMoveResult>& moves,
                           std::span<const UnreadTrend> unread, std::int64_t from,
                           std::int64_t to) {
    if (unread.empty())
        return {};
    std::string ids = "[";
    for (std::size_t i = 0; i < unread.size(); ++i)
        ids += fmt::format("{}{}", i ? "," : "", moves[unread[i].at].move.tracked_id);
    ids += ']';
    std::vector<bool> kept(unread.size(), false);
    auto stmt = TRY(conn.cached(
        "SELECT j.key,kt.query_id,kt.app_id,kt.last_day,kt.checks,kt.ranked,kt.ranks,kt.odd FROM "
        "json_each(?1) j CROSS JOIN keyword_trends kt ON kt.tracked_id=j.value"));
    TRY((stmt)->bind_all(ids));
    TRY((stmt)->each([&](Statement& row) -> DbResult<void> {
        sqlite3_stmt* st = row.handle();
        const auto i = static_cast<std::size_t>(sqlite3_column_int64(st, 0));
        const auto& u = unread[i];
        if (auto points =
                points_from_trend(trend_row(st, 1, u.key.query, u.key.app), u.since, from, to)) {
            moves[u.at].move.trend = std::move(*points);
            kept[i] = true;
        }
        return {};
    }));
    std::vector<std::size_t> rest;
    std::vector<SeriesKey> rest_keys;
    for (std::size_t i = 0; i < unread.size(); ++i) {
        if (!kept[i]) {
            rest.push_back(unread[i].at);
            rest_keys.push_back(unread[i].key);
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

// The check of a move's latest answer (the newest) and its baseline check, with their totals and
// the app's ranks on those days.
struct MoveChecks {
    std::int64_t newest_day = 0, newest_total = 0, base_day = 0, base_total = 0;
    std::optional<std::int64_t> newest_rank, base_rank;
};

// What a kept trend row tells of a move's checks.
struct KeptChecks {
    bool serves = false;               // false: the row cannot tell, the check rows must
    std::optional<MoveChecks> checks;  // none: the move has no baseline check before its newest
};

// Reads the integer at `index` of a list of integers joined by "," into `out` (none is read
// when `index` is past the list); false when the list holds anything else or not exactly
// `count` of them.
bool number_at(std::string_view text, std::size_t count, std::size_t index, std::int64_t& out) {
    std::size_t n = 0;
    while (!text.empty()) {
        if (n == count || !(n == index ? next_number(text, out) : skip_number(text)))
            return false;
        ++n;
    }
    return n == count;
}

// How many of the set bits of `bits` are below bit `i`.
std::size_t bits_below(std::uint64_t bits, int i) {
    return static_cast<std::size_t>(std::popcount(bits & ((std::uint64_t{1} << i) - 1)));
}

// The total of the `at`-th newest check of a kept trend row (`row`, with `checked` checks, whose
// newest two totals and the totals after them follow from `first` on of the row `st` has stepped
// to), with the list of the others read whole; false when the list is not one number for each of
// the others.
bool total_at(sqlite3_stmt* st, int first, std::size_t checked, std::size_t at, std::int64_t& out) {
    const std::size_t in_newest_two = std::min<std::size_t>(checked, 2);
    std::int64_t listed = 0;
    if (!number_at(text_column(st, first + 9), checked - in_newest_two, at >= 2 ? at - 2 : checked,
                   listed))
        return false;
    if (at >= 2) {
        out = listed;
        return true;
    }
    std::optional<std::int64_t> total;
    if (!read_optional_int(st, first + 7 + static_cast<int>(at), total))
        return false;
    out = total.value_or(0);
    return true;
}

// A move's checks from its kept trend row (`row`, as `trend_row` read it from `first` on of the
// row the statement `st` has stepped to, where the newest two totals and the totals after them
// follow), for the baseline day `baseline_day` and the day the move's latest answer was stored
// under, `answer_day` (none when it is not kept). The newest check is the latest answer's (see
// `latest_check_bit`); its baseline is the newest check on or before the baseline day, and there
// is none when the latest answer's day is not after the baseline day. The row cannot tell when
// `trend_row` gave none, its lists are not one number for each day, it has no check among its
// days or not the latest answer's, or none of its checked days is on or before the baseline day
// (the baseline check, if any, is older).
KeptChecks checks_from_trend(const std::optional<TrendRow>& row, sqlite3_stmt* st, int first,
                             std::int64_t baseline_day, std::optional<std::int64_t> answer_day) {
    if (!row)
        return {};
    if (!row->last_day)
        return {true, std::nullopt};  // neither a check nor a rank
    const std::int64_t last_day = *row->last_day;
    const std::uint64_t check_bits = row->check_bits, rank_bits = row->rank_bits;
    const auto latest = latest_check_bit(last_day, check_bits, answer_day);
    if (!latest)
        return {};
    const int newest = *latest;
    // Bit i is the day `last_day` - i: the baseline check is the lowest set bit from `lowest`.
    const std::int64_t lowest = std::max<std::int64_t>(0, last_day - baseline_day);
    const bool after_baseline = newest < lowest;
    const std::uint64_t on_or_before =
        lowest < kTrendDays ? check_bits & (~std::uint64_t{0} << lowest) : 0;
    if (after_baseline && on_or_before == 0)
        return {};
    const auto checked = static_cast<std::size_t>(std::popcount(check_bits));
    const int base = after_baseline ? std::countr_zero(on_or_before) : newest;
    // The totals of the checked days, newest first: the newest two, then the list of the others.
    std::array<std::optional<std::int64_t>, 2> newest_two;
    for (std::size_t i = 0; i < newest_two.size(); ++i) {
        if (!read_optional_int(st, first + 7 + static_cast<int>(i), newest_two[i]) ||
            newest_two[i].has_value() != (i < checked))
            return {};
    }
    const std::size_t newest_at = bits_below(check_bits, newest);
    std::int64_t base_total = 0, newest_total = 0;
    if (!row->ranks_exact ||
        !total_at(st, first, checked, bits_below(check_bits, base), base_total))
        return {};
    if (newest_at < 2)
        newest_total = newest_two[newest_at].value_or(0);
    else if (!total_at(st, first, checked, newest_at, newest_total))
        return {};
    if (!after_baseline)
        return {true, std::nullopt};  // the latest answer is not after the baseline day
    const auto rank_on = [&](int i) -> std::optional<std::int64_t> {
        if (!(rank_bits & (std::uint64_t{1} << i)))
            return std::nullopt;
        return row->ranks[bits_below(rank_bits, i)];
    };
    MoveChecks out;
    out.newest_day = last_day - newest;
    out.newest_total = newest_total;
    out.newest_rank = rank_on(newest);
    out.base_day = last_day - base;
    out.base_total = base_total;
    out.base_rank = rank_on(base);
    return {true, out};
}

// A move's checks for a window longer than the trend rows' days: the newest check, the latest
// answer's, from the kept trend row (`row`, as `checks_from_trend` takes it, from `first` on, with
// `answer_day`) and the baseline from the kept checks of the last days (day, total and rank from
// `kept` on of the row `st` has stepped to: the newest kept check on or before the baseline day,
// else the oldest kept one). When the span of the kept days reaches back to the baseline day, they
// hold every check from then on and the newest check before them: a check on or before the
// baseline day is among them, or else the oldest kept one is the search's first check. The rows
// cannot tell when the trend row cannot, has no check or not the latest answer's, the baseline
// day lies before the span, or the oldest kept one is the latest answer's while a newer day has a
// check (an answer stored before it, after a move west).
KeptChecks checks_from_days(const std::optional<TrendRow>& row, sqlite3_stmt* st, int first,
                            int kept, std::int64_t baseline_day,
                            std::optional<std::int64_t> answer_day) {
    if (!row)
        return {};
    if (!row->last_day)
        return {true, std::nullopt};  // neither a check nor a rank
    const std::uint64_t check_bits = row->check_bits, rank_bits = row->rank_bits;
    if (check_bits == 0)
        return {};
    const int newest_check = std::countr_zero(check_bits);
    if (baseline_day <= *row->last_day - newest_check - kCheckDaySpan)
        return {};
    const auto latest = latest_check_bit(*row->last_day, check_bits, answer_day);
    if (!latest)
        return {};
    const int newest = *latest;
    const std::int64_t newest_day = *row->last_day - newest;
    const auto checked = static_cast<std::size_t>(std::popcount(check_bits));
    const std::size_t newest_at = bits_below(check_bits, newest);
    std::optional<std::int64_t> newest_total, base_day, base_total, base_rank;
    if (newest_at < 2) {
        if (!read_optional_int(st, first + 7 + static_cast<int>(newest_at), newest_total))
            return {};
    } else if (std::int64_t total = 0; total_at(st, first, checked, newest_at, total)) {
        newest_total = total;
    }
    if (!newest_total || !read_optional_int(st, kept, base_day) || !base_day ||
        !read_optional_int(st, kept + 1, base_total) || !base_total ||
        !read_optional_int(st, kept + 2, base_rank))
        return {};
    if (newest_day <= baseline_day)
        return {true, std::nullopt};  // the latest answer is not after the baseline day
    if (*base_day == newest_day) {
        if (newest == newest_check)
            return {true, std::nullopt};  // the only check
        return {};
    }
    MoveChecks out;
    out.newest_day = newest_day;
    out.newest_total = *newest_total;
    if (rank_bits & (std::uint64_t{1} << newest)) {
        const auto before = bits_below(rank_bits, newest);
        if (before >= row->ranks_read)
            return {};
        out.newest_rank = row->ranks[before];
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
// of `only`: the move's columns, then the day and total of the latest answer's check (on the day
// that answer was stored under; for one kept without it, the newest check), the baseline check's
// day and total and the app's ranks on both days. The baseline is the newest check on or before
// the baseline day, else the first check on another day than the latest answer's (each other
// check was stored before it, whatever its day); a latest answer not after the baseline day has
// none.
std::string moves_from_checks_sql(std::string_view only) {
    return fmt::format(
        "SELECT {},n.day,n.total,b.day,b.total,rn.rank,rb.rank {} "
        "JOIN checks n ON n.query_id=q.id AND n.day=coalesce((SELECT day FROM latest WHERE "
        "query_id=q.id),(SELECT max(day) FROM checks WHERE query_id=q.id)) "
        "JOIN checks b ON b.query_id=q.id AND b.day=coalesce((SELECT max(day) FROM checks WHERE "
        "query_id=q.id AND day<=?2),(SELECT min(day) FROM checks WHERE query_id=q.id AND "
        "day<>n.day)) "
        "LEFT JOIN ranks rn ON rn.query_id=q.id AND rn.app_id=p.ios_app AND rn.day=n.day "
        "LEFT JOIN ranks rb ON rb.query_id=q.id AND rb.app_id=p.ios_app AND rb.day=b.day "
        "WHERE {} AND n.day>?2{} ORDER BY t.product_id,t.query_id",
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

// A candidate from the move's columns of the row `stmt` has stepped to (its place row is read
// apart, when it is needed), each column read through the statement's checked reading (which
// fails on a value that is not of the type the rows keep, or a text that is not UTF-8).
DbResult<Candidate> candidate_checked(const Statement& stmt) {
    auto cols = TRY((stmt.row<std::int64_t, std::int64_t, std::int64_t, std::string, std::string,
                              std::string, std::int64_t, std::int64_t, std::string>(0)));
    auto& [tid, pid, qid, text, country, platform, app, since, key] = cols;
    Candidate c;
    c.move.tracked_id = tid;
    c.move.product_id = pid;
    c.move.query_id = qid;
    c.move.text = std::move(text);
    c.move.country = std::move(country);
    c.move.platform = core::parse_platform(platform).value_or(core::Platform::iphone);
    c.app = app;
    c.since = since;
    c.key = std::move(key);
    return c;
}

// `candidate_checked`, with the columns read straight from the row when they are all as the
// rows keep them (integers, and texts of UTF-8); any other row goes through the checked reading,
// which tells what is wrong with it.
DbResult<Candidate> candidate_of(const Statement& stmt) {
    sqlite3_stmt* st = stmt.handle();
    constexpr std::array<int, 5> kInts = {0, 1, 2, 6, 7};
    constexpr std::array<int, 4> kTexts = {3, 4, 5, 8};
    std::array<std::int64_t, kInts.size()> ints{};
    std::array<std::string_view, kTexts.size()> texts;
    for (std::size_t i = 0; i < kInts.size(); ++i) {
        sqlite3_value* value = sqlite3_column_value(st, kInts[i]);
        if (sqlite3_value_type(value) != SQLITE_INTEGER)
            return candidate_checked(stmt);
        ints[i] = sqlite3_value_int64(value);
    }
    for (std::size_t i = 0; i < kTexts.size(); ++i) {
        if (sqlite3_column_type(st, kTexts[i]) != SQLITE_TEXT)
            return candidate_checked(stmt);
        texts[i] = text_column(st, kTexts[i]);
        if (!core::is_ascii(texts[i]) && !core::is_valid_utf8(texts[i]))
            return candidate_checked(stmt);
    }
    const auto& [tid, pid, qid, app, since] = ints;
    const auto& [text, country, platform, key] = texts;
    Candidate c;
    c.move.tracked_id = tid;
    c.move.product_id = pid;
    c.move.query_id = qid;
    c.move.text = text;
    c.move.country = country;
    c.move.platform = core::parse_platform(platform).value_or(core::Platform::iphone);
    c.app = app;
    c.since = since;
    c.key = key;
    return c;
}

// The checks read from the check and rank rows, from column 9 of the row `stmt` has stepped to.
DbResult<MoveChecks> checks_of(const Statement& stmt) {
    auto cols = TRY((stmt.row<std::int64_t, std::int64_t, std::int64_t, std::int64_t,
                              std::optional<std::int64_t>, std::optional<std::int64_t>>(9)));
    auto& [nday, ntotal, bday, btotal, nrank, brank] = cols;
    return MoveChecks{nday, ntotal, bday, btotal, nrank, brank};
}

// The move of a candidate with its checks, or none when its place did not move.
DbResult<std::optional<KeywordMoveResult>> move_of(Connection& conn, Candidate& c,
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
        return std::optional<KeywordMoveResult>{};
    if (baseline == newest)
        return std::optional<KeywordMoveResult>{};
    if (baseline.state == Kind::ranked) {
        if (k.newest_rank && to_u32(*k.newest_rank) == baseline.rank)
            return std::optional<KeywordMoveResult>{};
    } else if (!k.newest_rank) {
        return std::optional<KeywordMoveResult>{};
    }
    KeywordMove move = std::move(c.move);
    if (baseline.state == Kind::ranked)
        move.before = baseline.rank;
    if (k.newest_rank)
        move.now = to_u32(*k.newest_rank);
    if (move.before && move.now)
        move.change =
            static_cast<std::int32_t>(static_cast<std::int64_t>(*move.before) - *move.now);
    return std::optional<KeywordMoveResult>{KeywordMoveResult{std::move(move), baseline, newest}};
}

// The moves, ordered by product and query. A window that fits in the kept trend rows' days takes
// the checks and the trend from there (a few pages for every search), in one pass, and reads the
// check and rank rows only for the moves whose rows cannot tell; a longer one reads the checks
// from those rows for all.
struct FoundMoves {
    std::vector<KeywordMoveResult> moves;
    std::vector<UnreadTrend> unread;  // in the order of the moves
};
DbResult<FoundMoves> read_moves(Connection& conn, std::optional<std::int64_t> product,
                                std::int64_t days, std::int64_t baseline_day, std::int64_t today) {
    FoundMoves found;
    // A window the trend rows span takes its checks from them; a longer one its newest check
    // from them and its baseline from the kept checks of the last days.
    const bool long_window = days >= kTrendDays;
    auto stmt = TRY(conn.cached(fmt::format(
        "SELECT {},kt.query_id,kt.app_id,kt.last_day,kt.checks,kt.ranked,kt.ranks,kt.odd,"
        "kt.last_total,kt.previous_total,kt.older_totals,{}{},kt.latest_day {} LEFT JOIN "
        "keyword_trends kt ON "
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
        auto c = TRY(candidate_of(row));
        // The kept checks of the last days follow the place row's 6 columns, and the day the
        // latest answer was stored under comes last.
        const auto trend = trend_row(st, 9, c.move.query_id, c.app);
        std::optional<std::int64_t> answer_day;
        const bool day_read = read_optional_int(st, long_window ? 28 : 25, answer_day);
        auto kept = !day_read     ? KeptChecks{}
                    : long_window ? checks_from_days(trend, st, 9, 25, baseline_day, answer_day)
                                  : checks_from_trend(trend, st, 9, baseline_day, answer_day);
        if (kept.serves && !kept.checks)
            return {};
        // The place row's columns follow the move's 9 and the trend row's 10; a move looks at its
        // kept place only when the app held no rank on either check.
        constexpr int kPlace = 19;
        if (!kept.serves) {
            c.place = kept_place_of(st, kPlace);
            rest += fmt::format("{}{}", rest_at.empty() ? "" : ",", c.move.tracked_id);
            rest_at.emplace(c.move.tracked_id, pending.size());
            pending.push_back(std::move(c));
            return {};
        }
        c.checks = kept.checks;
        if (!c.checks->newest_rank && !c.checks->base_rank)
            c.place = kept_place_of(st, kPlace);
        auto move = TRY(move_of(conn, c, baseline_day));
        if (!move)
            return {};
        // The trend from the same kept row, while it is at hand.
        if (auto points = points_from_trend(trend, c.since, today - 29, today))
            move->move.trend = std::move(*points);
        else
            found.unread.push_back({found.moves.size(), {move->move.query_id, c.app}, c.since});
        found.moves.push_back(std::move(*move));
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
    // the moves in their place, none of them with its trend read.
    std::vector<std::pair<KeywordMoveResult, UnreadTrend>> more;
    for (auto& c : pending) {
        if (!c.checks)
            continue;
        if (auto move = TRY(move_of(conn, c, baseline_day))) {
            const UnreadTrend unread{0, {move->move.query_id, c.app}, c.since};
            more.emplace_back(std::move(*move), unread);
        }
    }
    const auto key = [](const KeywordMoveResult& m) {
        return std::pair(m.move.product_id, m.move.query_id);
    };
    FoundMoves all;
    all.moves.reserve(found.moves.size() + more.size());
    std::size_t next_unread = 0;
    auto from_more = more.begin();
    for (std::size_t i = 0; i <= found.moves.size(); ++i) {
        // The moves of the check rows that come before this one (all that are left, at the end).
        while (from_more != more.end() &&
               (i == found.moves.size() || key(from_more->first) < key(found.moves[i]))) {
            from_more->second.at = all.moves.size();
            all.unread.push_back(from_more->second);
            all.moves.push_back(std::move(from_more->first));
            ++from_more;
        }
        if (i == found.moves.size())
            break;
        if (next_unread < found.unread.size() && found.unread[next_unread].at == i) {
            all.unread.push_back(found.unread[next_unread++]);
            all.unread.back().at = all.moves.size();
        }
        all.moves.push_back(std::move(found.moves[i]));
    }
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
    TRY(read_trends(*reader, found.moves, found.unread, today - 29, today));
    return std::move(found.moves);
}

}  // namespace velmora::db
