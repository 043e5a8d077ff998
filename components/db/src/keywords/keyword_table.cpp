#include "velmora/db/keywords/keyword_table.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>
#include <unordered_map>

#include "keywords/rank_numbers.hpp"
#include "keywords/top_list.hpp"
#include "keywords/trend_columns.hpp"
#include "velmora/db/foundation/days.hpp"
#include "velmora/db/foundation/derived.hpp"
#include "velmora/db/keywords/keyword_history.hpp"
#include "velmora/db/keywords/queries.hpp"

namespace velmora::db {

namespace {

constexpr int window_days = 30;

// The column of the rows' statement (`read_rows`) that holds the day the latest answer was stored
// under.
constexpr int kLatestDay = 34;

struct Check {
    std::int64_t day = 0;
    std::int64_t total = 0;
};

// The window of one query: which days were checked (from the watched-since day on), the app's
// ranks of the window, and the last two checks. Bit i of a mask stands for slot i.
struct QueryWindow {
    std::int64_t query = 0;
    bool checked = false;  // some check row from the window's first day on
    std::uint32_t zero_mask = 0;
    std::uint32_t rank_mask = 0;
    std::array<std::int64_t, window_days> ranks{};
    std::optional<Check> previous;
    std::optional<Check> last;

    // The slot's number: a rank, 0 (checked and not in the results) or none.
    std::optional<std::int64_t> slot(std::size_t i) const {
        if (rank_mask & (1u << i))
            return ranks[i];
        if (zero_mask & (1u << i))
            return 0;
        return std::nullopt;
    }
};

// Reads an integer column that must not be NULL, without going through text.
bool read_int(sqlite3_stmt* st, int column, std::int64_t& out) {
    sqlite3_value* value = sqlite3_column_value(st, column);
    if (sqlite3_value_type(value) != SQLITE_INTEGER)
        return false;
    out = sqlite3_value_int64(value);
    return true;
}

// What the steps of one table read share: the call's arguments, the product's App Store app and
// its watched-since day, the 30-day window and what was read ahead of the row loop.
struct TableRead {
    explicit TableRead(Connection& connection) : conn(connection) {}

    Connection& conn;
    std::int64_t product = 0;
    std::optional<std::string> country;
    core::Platform platform = core::Platform::iphone;
    std::string device;
    std::optional<std::int64_t> app;
    std::int64_t since = 0;
    std::int64_t today = 0;
    std::int64_t first_day = 0;
    std::vector<QueryWindow> windows;
    std::unordered_map<std::int64_t, std::size_t> window_of;
    std::unordered_map<std::int64_t, std::vector<std::int64_t>> tag_map;
    std::unordered_map<std::string, bool> coverage;
    // Prepared once for the row loop: the rank lookup of the place rule and the reach rows.
    std::optional<CachedStatement> rank_lookup;
    std::optional<CachedStatement> reach_rows;
    // With an App Store app: the day of a query's newest check, for a latest answer whose day
    // is not stored and a watched-since day after that answer's.
    std::optional<CachedStatement> newest_check;
    // The windows come from the rows' trend rows, read with the rows; else they were read ahead.
    bool windows_kept = false;

    std::optional<std::size_t> slot_of(std::int64_t day) const {
        if (day < first_day || day > today)
            return std::nullopt;
        return static_cast<std::size_t>(day - first_day);
    }

    const QueryWindow* window_for(std::int64_t query) const {
        auto found = window_of.find(query);
        if (found == window_of.end() || !windows[found->second].checked)
            return nullptr;
        return &windows[found->second];
    }
};

// Checks and (with an App Store app) ranks of the window in one pass: a row with a NULL fourth
// column is a check (day, total), the others are ranks (day, rank). A rank counts only for a
// query that had a check in the window, whatever the order of the rows.
DbResult<void> read_windows(TableRead& t) {
    constexpr std::string_view checks_sql =
        "SELECT t.query_id,c.day,c.total,NULL FROM tracked t JOIN queries q ON "
        "q.id=t.query_id JOIN checks c ON c.query_id=t.query_id AND c.day>=?4 WHERE "
        "t.product_id=?1 AND (?2 IS NULL OR q.country=?2) AND q.platform=?3";
    constexpr std::string_view ranks_sql =
        "SELECT t.query_id,r.day,NULL,r.rank FROM tracked t JOIN queries q ON "
        "q.id=t.query_id JOIN ranks r ON r.query_id=t.query_id AND r.app_id=?5 AND "
        "r.day>=?4 WHERE t.product_id=?1 AND (?2 IS NULL OR q.country=?2) AND q.platform=?3";
    static const std::string both_sql = fmt::format("{} UNION ALL {}", checks_sql, ranks_sql);
    auto cached = TRY(t.conn.cached(t.app ? both_sql : checks_sql));
    Statement& st = *cached;
    TRY(t.app ? st.bind_all(t.product, t.country, t.device, t.first_day, *t.app)
              : st.bind_all(t.product, t.country, t.device, t.first_day));
    sqlite3_stmt* raw = st.handle();
    QueryWindow* window = nullptr;
    for (;;) {
        auto more = TRY(st.step());
        if (!more)
            break;
        std::int64_t query = 0;
        std::int64_t day = 0;
        std::int64_t value = 0;
        const bool is_rank = sqlite3_value_type(sqlite3_column_value(raw, 2)) == SQLITE_NULL;
        if (!read_int(raw, 0, query) || !read_int(raw, 1, day) ||
            !read_int(raw, is_rank ? 3 : 2, value))
            return std::unexpected(
                DbError::statement("a check or rank row holds a NULL or a "
                                   "value that is not an integer"));
        if (!window || window->query != query) {
            auto [found, added] = t.window_of.try_emplace(query, t.windows.size());
            if (added) {
                t.windows.emplace_back();
                t.windows.back().query = query;
            }
            window = &t.windows[found->second];
        }
        const auto slot = t.slot_of(day);
        if (is_rank) {
            if (slot) {
                window->rank_mask |= 1u << *slot;
                window->ranks[*slot] = value;
            }
            continue;
        }
        window->checked = true;
        if (slot && day >= t.since)
            window->zero_mask |= 1u << *slot;
        // The rows come in no fixed order: keep the two latest days.
        const Check seen{day, value};
        if (!window->last || seen.day > window->last->day) {
            window->previous = window->last;
            window->last = seen;
        } else if (!window->previous || seen.day > window->previous->day) {
            window->previous = seen;
        }
    }
    return {};
}

// The window of one query from its trend row (columns from `first` on: last day, checked and ranked
// masks, ranks, the two newest totals, the count of values that are not integers). False when the
// row cannot serve the window: its days end so far after today that the window reaches before
// them (only a clock set back does that), or a stored value is not an integer (the window
// statement then reports it).
bool window_from_trend(const TableRead& t, sqlite3_stmt* st, int first, QueryWindow& window) {
    std::optional<std::int64_t> last_day, checks, ranked, totals[2], odd;
    if (!read_optional_int(st, first, last_day) || !read_optional_int(st, first + 1, checks) ||
        !read_optional_int(st, first + 2, ranked) || !read_optional_int(st, first + 4, totals[0]) ||
        !read_optional_int(st, first + 5, totals[1]) || !read_optional_int(st, first + 6, odd) ||
        odd > 0)
        return false;
    if (!last_day)
        return true;  // neither a check nor a rank
    if (*last_day - (kTrendDays - 1) > t.first_day)
        return false;
    std::string_view ranks = text_column(st, first + 3);
    const auto check_bits = static_cast<std::uint64_t>(checks.value_or(0));
    const auto rank_bits = static_cast<std::uint64_t>(ranked.value_or(0));
    int seen_checks = 0;
    for (int i = 0; i < kTrendDays; ++i) {
        const std::int64_t day = *last_day - i;
        if (day < t.first_day)
            break;
        const auto slot = t.slot_of(day);
        if (rank_bits & (std::uint64_t{1} << i)) {
            std::int64_t rank = 0;
            if (!next_number(ranks, rank))
                return false;
            if (slot) {
                window.rank_mask |= 1u << *slot;
                window.ranks[*slot] = rank;
            }
        }
        if (!(check_bits & (std::uint64_t{1} << i)))
            continue;
        window.checked = true;
        if (slot && day >= t.since)
            window.zero_mask |= 1u << *slot;
        // The newest check first, then the one before it.
        if (seen_checks < 2) {
            const auto& total = totals[seen_checks];
            if (!total)
                return false;
            (seen_checks == 0 ? window.last : window.previous) = Check{day, *total};
        }
        ++seen_checks;
    }
    return true;
}

// The product's tags of every keyword (by tag name), the popularity coverage of every country,
// and the statements the row loop runs per row.
DbResult<void> read_ahead(TableRead& t) {
    auto tags = TRY(t.conn.query_all<std::int64_t, std::int64_t>(
        "SELECT kt.keyword_id,kt.tag_id FROM keyword_tags kt JOIN tags t ON t.id=kt.tag_id "
        "WHERE t.product_id=?1 "
        "ORDER BY t.name",
        t.product));
    for (const auto& [keyword, tag] : tags)
        t.tag_map[keyword].push_back(tag);
    auto weeks =
        TRY(t.conn.query_all<std::string, bool>("SELECT country,covered FROM popularity_weeks"));
    for (auto& [code, covered] : weeks)
        t.coverage.emplace(std::move(code), covered);
    if (t.app) {
        auto cached =
            TRY(t.conn.cached("SELECT rank FROM ranks WHERE query_id=?1 AND app_id=?2 AND day=?3"));
        t.rank_lookup.emplace(std::move(cached));
        auto newest = TRY(t.conn.cached("SELECT max(day) FROM checks WHERE query_id=?1"));
        t.newest_check.emplace(std::move(newest));
    }
    auto reach = TRY(t.conn.cached(
        "SELECT day,letters,place FROM reach WHERE country=?1 AND norm=?2 ORDER BY day DESC "
        "LIMIT 2"));
    t.reach_rows.emplace(std::move(reach));
    return {};
}

// Where the App Store app stood for a query on a day whose answer had `total` results.
DbResult<RankState> place(TableRead& t, std::int64_t query, std::int64_t day, std::int64_t total) {
    if (!t.app)
        return RankState::never_checked();
    if (const QueryWindow* window = t.window_for(query)) {
        if (auto slot = t.slot_of(day)) {
            if (auto value = window->slot(*slot))
                return *value > 0 ? ranked_state(*value, total) : not_in_results_state(total);
        }
    }
    Statement& lookup = **t.rank_lookup;
    lookup.reset();
    TRY(lookup.bind_all(query, *t.app, day));
    auto rank = lookup.optional<std::int64_t>();
    lookup.reset();
    if (!rank)
        return std::unexpected(rank.error());
    if (*rank)
        return ranked_state(**rank, total);
    if (day < t.since)
        return RankState::never_checked();
    return not_in_results_state(total);
}

// The day of the query's newest check, from the window when it holds one.
DbResult<std::optional<std::int64_t>> newest_check_day(TableRead& t, std::int64_t query) {
    if (const QueryWindow* window = t.window_for(query); window && window->last)
        return std::optional<std::int64_t>(window->last->day);
    Statement& newest = **t.newest_check;
    newest.reset();
    TRY(newest.bind_all(query));
    auto day = newest.one<std::optional<std::int64_t>>();
    newest.reset();
    return day;
}

// Where the App Store app stands in the query's latest answer, whose check is stored under
// `day`: its place that day. An answer in which the app has no place counts as one from before
// the app was watched only when no check of the query is on or after the watched-since day: the
// latest answer was stored after every check, and after a move west its day can be earlier than
// theirs (each day number is that of the time zone in force when it was stored).
DbResult<RankState> place_now(TableRead& t, std::int64_t query, std::int64_t day,
                              std::int64_t total) {
    auto now = TRY(place(t, query, day, total));
    if (now.state != RankState::Kind::never_checked || !t.app)
        return now;
    const auto newest = TRY(newest_check_day(t, query));
    if (newest && *newest >= t.since)
        return not_in_results_state(total);
    return now;
}

// The last two reach results of the row's keyword in its country, newest first.
DbResult<void> read_reach(TableRead& t, KeywordRow& row, const std::string& norm) {
    Statement& reach_st = **t.reach_rows;
    TRY(reach_st.bind_all(row.country, norm));
    auto reach =
        reach_st.all<std::int64_t, std::optional<std::int64_t>, std::optional<std::int64_t>>();
    reach_st.reset();
    if (!reach)
        return std::unexpected(reach.error());
    if (!reach->empty()) {
        const auto& [day, letters, spot] = reach->front();
        Suggestion suggestion{letters, spot, std::nullopt, day};
        if (reach->size() > 1)
            suggestion.before = std::get<1>((*reach)[1]);
        row.suggested = suggestion;
    }
    return {};
}

// The popularity of the row: the stored value, else what the country's week says.
void set_popularity(const TableRead& t, KeywordRow& row,
                    const std::optional<std::int64_t>& popularity) {
    if (popularity) {
        row.popularity = Popularity::known(*popularity);
    } else if (auto found = t.coverage.find(row.country); found != t.coverage.end()) {
        row.popularity = found->second ? Popularity::none() : Popularity::not_covered();
    } else {
        row.popularity = Popularity::waiting();
    }
}

// One row of the tracked-query statement as a table row; the apps of its top five are added to
// `top_apps`. `entries` is scratch space for reading the stored top list.
DbResult<KeywordRow> read_row(TableRead& t, Statement& st, std::vector<TopEntry>& entries,
                              std::vector<std::int64_t>& top_apps) {
    auto head = TRY(st.row<std::int64_t, std::int64_t, std::int64_t, std::string, std::string,
                           std::string, std::string>(0));
    auto answer =
        TRY(st.row<std::optional<std::int64_t>, std::optional<std::string>,
                   std::optional<std::int64_t>, std::optional<std::string>,
                   std::optional<std::int64_t>, std::optional<double>, std::optional<double>>(7));
    auto rest =
        TRY(st.row<std::optional<std::int64_t>, std::optional<std::int64_t>,
                   std::optional<std::string>, bool, std::optional<std::string>, std::string>(14));

    KeywordRow row;
    auto& [id, query, keyword, text, code, note, added_by] = head;
    auto& [at, source, total, top, difficulty, from_ratings, from_names] = answer;
    auto& [popularity, failed_at, reason, checking, translation, norm] = rest;
    row.id = id;
    row.query_id = query;
    row.keyword_id = keyword;
    row.text = std::move(text);
    row.country = std::move(code);
    row.platform = t.platform;
    row.note = std::move(note);
    row.translation = std::move(translation);
    if (auto found = t.tag_map.find(keyword); found != t.tag_map.end())
        row.tags = found->second;
    row.added_by = std::move(added_by);
    row.total = total;
    row.checked_at = at;
    row.source = std::move(source);
    row.checking = checking;

    if (failed_at && (!at || *failed_at >= *at))
        row.failure = std::move(reason);

    // The day the latest answer was stored under: as stored with it, else (an answer written
    // without it) the query's newest check, else the day of its time now.
    std::optional<std::int64_t> answer_day;
    if (!read_optional_int(st.handle(), kLatestDay, answer_day))
        answer_day = TRY(st.get<std::optional<std::int64_t>>(kLatestDay));  // reports the type
    const QueryWindow* window = t.window_for(query);
    RankState now = RankState::never_checked();
    if (t.app && at && total) {
        if (!answer_day)
            answer_day = TRY(newest_check_day(t, query));
        if (!answer_day)
            answer_day = day_of(*at);
        now = TRY(place_now(t, query, *answer_day, *total));
    }
    // The check before the latest answer: the newest of the window's checks on another day (the
    // others were all stored before it, whatever their days).
    const Check* earlier_check = nullptr;
    if (answer_day && window && window->last)
        earlier_check = window->last->day != *answer_day ? &*window->last
                        : window->previous               ? &*window->previous
                                                         : nullptr;
    if (earlier_check) {
        auto earlier = TRY(place(t, query, earlier_check->day, earlier_check->total));
        if (earlier.state == RankState::Kind::ranked && now.state == RankState::Kind::ranked)
            row.change =
                static_cast<std::int32_t>(static_cast<std::int64_t>(earlier.rank) - now.rank);
    }

    sqlite3_stmt* raw = st.handle();
    const bool kept = sqlite3_column_type(raw, 20) != SQLITE_NULL;  // the row's trend row
    if (top && kept && sqlite3_column_type(raw, 21) == SQLITE_TEXT) {
        // The first five ids, kept with the trend row; a list of another form is read below.
        std::string_view ids(reinterpret_cast<const char*>(sqlite3_column_text(raw, 21)),
                             static_cast<std::size_t>(sqlite3_column_bytes(raw, 21)));
        std::int64_t id = 0;
        while (!ids.empty() && next_number(ids, id)) {
            row.top.push_back(id);
            top_apps.push_back(id);
        }
    } else if (top) {
        TRY(read_top_list(*top, entries));
        const std::size_t shown = std::min<std::size_t>(entries.size(), 5);
        row.top.reserve(shown);
        for (std::size_t i = 0; i < shown; ++i) {
            row.top.push_back(entries[i].app_id);
            top_apps.push_back(entries[i].app_id);
        }
    }
    if (difficulty && from_ratings && from_names)
        row.difficulty = Difficulty{*difficulty, *from_ratings, *from_names};

    // The reach kept with the trend row, when its values are integers or NULL; else the rows.
    std::optional<std::int64_t> reach_day, letters, spot, before;
    if (kept && read_optional_int(raw, 22, reach_day) && read_optional_int(raw, 23, letters) &&
        read_optional_int(raw, 24, spot) && read_optional_int(raw, 25, before)) {
        if (reach_day)
            row.suggested = Suggestion{letters, spot, before, *reach_day};
    } else {
        TRY(read_reach(t, row, norm));
    }
    set_popularity(t, row, popularity);

    if (t.app && window) {
        row.trend.resize(window_days);
        for (std::size_t i = 0; i < window_days; ++i)
            row.trend[i] = window->slot(i);
    }

    if (row.failure) {
        row.rank = RankState::failed(now.state == RankState::Kind::ranked
                                         ? std::optional<std::uint32_t>(now.rank)
                                         : std::nullopt);
    } else {
        row.rank = now;
    }
    return row;
}

// Every tracked query of the product on the device (and in the country), in tracking order.
// False when the windows were to come from the trend rows and one of them cannot serve (it is
// missing, made for another app, or `window_from_trend` refuses it): the caller then reads the
// windows from the rows of the window and the rows again.
DbResult<bool> read_rows(TableRead& t, KeywordTable& table, std::vector<std::int64_t>& top_apps) {
    std::vector<TopEntry> entries;
    auto rows = TRY(t.conn.cached(
        "SELECT "
        "t.id,q.id,k.id,k.text,q.country,t.note,t.added_by,l.at,l.source,l.total,l.top,l."
        "difficulty,"
        "l.from_ratings,l.from_names,p.value,f.at,f.reason,EXISTS (SELECT 1 FROM jobs j WHERE "
        "j.query_id=q.id),"
        "(SELECT tr.text FROM translations tr WHERE tr.keyword_id=k.id AND tr.lang='en'),k.norm,"
        "kt.tracked_id,kt.top,kt.reach_day,kt.reach_letters,kt.reach_place,kt.reach_before,"
        "kt.app_id,kt.last_day,kt.checks,kt.ranked,kt.ranks,kt.last_total,kt.previous_total,"
        "kt.odd,l.day "
        "FROM tracked t JOIN queries q ON q.id=t.query_id JOIN keywords k ON k.id=q.keyword_id "
        "LEFT JOIN keyword_trends kt ON kt.tracked_id=t.id "
        "LEFT JOIN latest l ON l.query_id=q.id LEFT JOIN popularity p ON p.country=q.country AND "
        "p.norm=k.norm "
        "LEFT JOIN failures f ON f.query_id=q.id "
        "WHERE t.product_id=?1 AND (?2 IS NULL OR q.country=?2) AND q.platform=?3"));
    Statement& st = *rows;
    TRY(st.bind_all(t.product, t.country, t.device));
    // Room for every tracked row of the product, so that the rows are moved once, into memory
    // touched once: growing the list as it fills moved each row about twice more, into fresh
    // pages each time. The room past the rows of this country and device is never touched.
    const auto tracked = TRY(t.conn.query_one<std::int64_t>(
        "SELECT count(*) FROM tracked WHERE product_id=?1", t.product));
    table.rows.reserve(static_cast<std::size_t>(std::max<std::int64_t>(tracked, 0)));
    for (;;) {
        auto more = TRY(st.step());
        if (!more)
            break;
        if (t.windows_kept) {
            sqlite3_stmt* raw = st.handle();
            std::int64_t query = 0;
            std::int64_t app = 0;
            QueryWindow window;
            if (!read_int(raw, 1, query) || !read_int(raw, 26, app) || app != *t.app ||
                !window_from_trend(t, raw, 27, window))
                return false;
            window.query = query;
            if (window.checked || window.rank_mask) {
                t.window_of.emplace(query, t.windows.size());
                t.windows.push_back(window);
            }
        }
        auto row = TRY(read_row(t, st, entries, top_apps));
        table.rows.push_back(std::move(row));
    }
    // Tracking order, sorted here rather than by the statement, which would copy every row into
    // a temporary b-tree first.
    if (!std::ranges::is_sorted(table.rows, {}, &KeywordRow::id))
        std::ranges::sort(table.rows, {}, &KeywordRow::id);
    return true;
}

// The apps the rows' top lists name, each once; an app missing from the apps table is left out.
DbResult<void> read_top_apps(Connection& conn, std::vector<std::int64_t> top_apps,
                             KeywordTable& table) {
    std::ranges::sort(top_apps);
    top_apps.erase(std::unique(top_apps.begin(), top_apps.end()), top_apps.end());
    for (const auto id : top_apps) {
        auto store_app = app_by_id(conn, id);
        if (!store_app) {
            if (store_app.error().is(DbErrorKind::not_found))
                continue;
            return std::unexpected(store_app.error());
        }
        table.apps.emplace(id, std::move(*store_app));
    }
    return {};
}

}  // namespace

DbResult<KeywordTable> keyword_table(Db& db, std::int64_t product,
                                     const std::optional<core::CountryCode>& country,
                                     core::Platform platform) {
    auto reader = read_connection(db);
    TableRead t(*reader);
    t.product = product;
    if (country)
        t.country = country->str();
    t.platform = platform;
    t.device = std::string{core::platform_text(platform)};
    t.app = TRY(product_ios_app(t.conn, product));
    t.since = TRY(watched_since(t.conn, t.app));
    t.today = day_of(db.clock().now_secs());
    t.first_day = t.today - (window_days - 1);

    // Without an App Store app the window serves nothing the table shows.
    t.windows_kept = t.app.has_value();
    KeywordTable table;
    table.tags = TRY(tags_with_counts(t.conn, product));
    TRY(read_ahead(t));
    std::vector<std::int64_t> top_apps;
    const bool read = TRY(read_rows(t, table, top_apps));
    if (!read) {
        t.windows_kept = false;
        t.windows.clear();
        t.window_of.clear();
        table.rows.clear();
        top_apps.clear();
        TRY(read_windows(t));
        const bool again = TRY(read_rows(t, table, top_apps));
        (void)again;  // true: the windows were read ahead
    }
    TRY(read_top_apps(t.conn, std::move(top_apps), table));
    return table;
}

}  // namespace velmora::db
