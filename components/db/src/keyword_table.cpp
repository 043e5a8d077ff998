/*
 * Builds one row for each query that a product tracks on one platform, in one country or in all,
 * from what the database already holds. Checks of the last 30 days are read first and open a
 * window per query; ranks are then written over those windows. The main query walks the tracked
 * queries and takes rank, change and trend from the windows, with the ranks table as fallback for
 * other days. Ids of listed apps are gathered on the way and loaded once at the end.
 */
#include "velmora/db/keyword_table.hpp"

#include <array>
#include <limits>
#include <set>
#include <unordered_map>

#include "rank_numbers.hpp"
#include "top_list.hpp"
#include "velmora/db/days.hpp"
#include "velmora/db/keyword_history.hpp"
#include "velmora/db/queries.hpp"

namespace velmora::db {

namespace {

constexpr int window_days = 30;

using Slots = std::array<std::optional<std::int64_t>, window_days>;

// One check of a query: its day and how many results it had. The total stays with the day because
// a rank state is built from both.
struct Check {
    std::int64_t day = 0;
    std::int64_t total = 0;
};

struct QueryWindow {
    // Oldest day first. An empty slot means nothing is known for that day, 0 means a check ran but
    // the app was not among the results, and a positive value is its rank.
    Slots slots{};
    // The check before the newest one, which the row's change is measured against. It stays empty
    // until the window has seen two checks.
    std::optional<Check> previous;
    std::optional<Check> last;
};

}  // namespace

// With no country given, the `?2 IS NULL` test in the queries lets all countries through. A
// product without an iOS app still gets its rows, but no place is looked up and the trend stays
// empty.
DbResult<KeywordTable> keyword_table(Db& db, std::int64_t product,
                                     const std::optional<std::string>& country,
                                     core::Platform platform) {
    auto reader = read_connection(db);
    Connection& conn = *reader;
    const std::string device{core::platform_text(platform)};

    auto app = product_ios_app(conn, product);
    if (!app)
        return std::unexpected(app.error());
    auto since = watched_since(conn, *app);
    if (!since)
        return std::unexpected(since.error());
    const std::int64_t today = day_of(db.clock().now_secs());
    const std::int64_t first_day = today - (window_days - 1);
    // Index of a day in the window, or nothing outside it. Today counts as one of the 30 days:
    // with today at 20000, first_day is 19971, so day 19971 gives 0, day 20000 gives 29, and days
    // 19970 and 20001 give nothing.
    auto slot_of = [&](std::int64_t day) -> std::optional<std::size_t> {
        const std::int64_t slot = day - first_day;
        if (slot < 0 || slot >= window_days)
            return std::nullopt;
        return static_cast<std::size_t>(slot);
    };

    // The window of each query that had a check in it: its slots and its last two checks.
    std::unordered_map<std::int64_t, QueryWindow> windows;
    {
        auto checks = conn.cached(
            "SELECT c.query_id,c.day,c.total FROM tracked t JOIN queries q ON q.id=t.query_id JOIN "
            "checks c ON c.query_id=q.id AND c.day>=?4 WHERE t.product_id=?1 AND (?2 IS NULL OR "
            "q.country=?2) AND q.platform=?3");
        if (!checks)
            return std::unexpected(checks.error());
        Statement& st = **checks;
        if (auto b = st.bind_all(product, country, device, first_day); !b)
            return std::unexpected(b.error());
        std::int64_t current = 0;
        QueryWindow* window = nullptr;
        for (;;) {
            auto more = st.step();
            if (!more)
                return std::unexpected(more.error());
            if (!*more)
                break;
            auto query = st.get<std::int64_t>(0);
            auto day = st.get<std::int64_t>(1);
            auto total = st.get<std::int64_t>(2);
            if (!query || !day || !total)
                return std::unexpected(!query ? query.error() : !day ? day.error() : total.error());
            // Rows of one query that follow each other reuse the pointer and skip the lookup. The
            // pointer stays valid while the map grows, since an unordered_map does not move its
            // elements on a rehash.
            if (!window || *query != current) {
                current = *query;
                window = &windows[current];
            }
            // A check alone only proves that there was an answer, so the slot starts at 0; the
            // ranks read below replace it where the app was found.
            if (*day >= *since) {
                if (auto slot = slot_of(*day))
                    window->slots[*slot] = 0;
            }
            // The rows come in no fixed order: keep the two latest days.
            const Check seen{*day, *total};
            // Days 5, 9, 7 show why both branches are needed: 9 pushes 5 into previous, then 7 is
            // not newer than 9 but replaces 5, which leaves 9 and 7.
            if (!window->last || seen.day > window->last->day) {
                window->previous = window->last;
                window->last = seen;
            } else if (!window->previous || seen.day > window->previous->day) {
                window->previous = seen;
            }
        }
    }
    // Has to run after the checks, because a rank overwrites the 0 set there. Ranks from before
    // `since` are written too: a stored rank needs no further proof.
    if (*app) {
        auto ranks = conn.cached(
            "SELECT r.query_id,r.day,r.rank FROM tracked t JOIN queries q ON q.id=t.query_id JOIN "
            "ranks r ON r.query_id=q.id AND r.app_id=?5 AND r.day>=?4 WHERE t.product_id=?1 AND "
            "(?2 IS NULL OR q.country=?2) AND q.platform=?3");
        if (!ranks)
            return std::unexpected(ranks.error());
        Statement& st = **ranks;
        if (auto b = st.bind_all(product, country, device, first_day, **app); !b)
            return std::unexpected(b.error());
        std::int64_t current = 0;
        QueryWindow* window = nullptr;
        // `window` may be null for a query that was already looked up, and `current` starts at 0,
        // so neither can tell whether a first row was read.
        bool known = false;
        for (;;) {
            auto more = st.step();
            if (!more)
                return std::unexpected(more.error());
            if (!*more)
                break;
            auto query = st.get<std::int64_t>(0);
            auto day = st.get<std::int64_t>(1);
            auto rank = st.get<std::int64_t>(2);
            if (!query || !day || !rank)
                return std::unexpected(!query ? query.error() : !day ? day.error() : rank.error());
            if (!known || *query != current) {
                known = true;
                current = *query;
                auto found = windows.find(current);
                window = found == windows.end() ? nullptr : &found->second;
            }
            // The query had no check in these 30 days, so its ranks are left out.
            if (!window)
                continue;
            if (auto slot = slot_of(*day))
                window->slots[*slot] = *rank;
        }
    }
    KeywordTable table;
    auto tags = tags_with_counts(conn, product);
    if (!tags)
        return std::unexpected(tags.error());
    table.tags = std::move(*tags);

    // Reading by tag name puts each keyword's tags in that order too, and the join keeps out the
    // tags of other products.
    std::unordered_map<std::int64_t, std::vector<std::int64_t>> tag_map;
    {
        auto rows = conn.query_all<std::int64_t, std::int64_t>(
            "SELECT kt.keyword_id,kt.tag_id FROM keyword_tags kt JOIN tags t ON t.id=kt.tag_id "
            "WHERE t.product_id=?1 "
            "ORDER BY t.name",
            product);
        if (!rows)
            return std::unexpected(rows.error());
        for (const auto& [keyword, tag] : *rows)
            tag_map[keyword].push_back(tag);
    }
    std::unordered_map<std::string, bool> coverage;
    {
        auto rows =
            conn.query_all<std::string, bool>("SELECT country,covered FROM popularity_weeks");
        if (!rows)
            return std::unexpected(rows.error());
        for (auto& [code, covered] : *rows)
            coverage.emplace(std::move(code), covered);
    }

    // Where the App Store app stood for a query on a day whose answer had `total` results.
    auto place = [&](std::int64_t query, std::int64_t day,
                     std::int64_t total) -> DbResult<RankState> {
        if (!*app)
            return RankState::never_checked();
        if (auto found = windows.find(query); found != windows.end()) {
            if (auto slot = slot_of(day); slot && found->second.slots[*slot]) {
                const std::int64_t value = *found->second.slots[*slot];
                return value > 0 ? ranked_state(value, total) : not_in_results_state(total);
            }
        }
        // Reached for days outside the window and for empty slots, for example when the latest
        // answer is 45 days old.
        auto rank = conn.query_optional<std::int64_t>(
            "SELECT rank FROM ranks WHERE query_id=?1 AND app_id=?2 AND day=?3", query, **app, day);
        if (!rank)
            return std::unexpected(rank.error());
        if (*rank)
            return ranked_state(**rank, total);
        // No rank is stored for that day. From `since` on this means the app was not in the
        // results; before it, the absence says nothing.
        if (day < *since)
            return RankState::never_checked();
        return not_in_results_state(total);
    };

    std::set<std::int64_t> top_apps;
    // The left joins keep a tracked query that has no answer, popularity or failure yet. The three
    // reads below start at columns 0, 7 and 14, so a new column must be fitted into them as well.
    auto rows = conn.cached(
        "SELECT "
        "t.id,q.id,k.id,k.text,q.country,t.note,t.added_by,l.at,l.source,l.total,l.top,l."
        "difficulty,"
        "l.from_ratings,l.from_names,p.value,f.at,f.reason,EXISTS (SELECT 1 FROM jobs j WHERE "
        "j.query_id=q.id),"
        "(SELECT tr.text FROM translations tr WHERE tr.keyword_id=k.id AND tr.lang='en'),k.norm "
        "FROM tracked t JOIN queries q ON q.id=t.query_id JOIN keywords k ON k.id=q.keyword_id "
        "LEFT JOIN latest l ON l.query_id=q.id LEFT JOIN popularity p ON p.country=q.country AND "
        "p.norm=k.norm "
        "LEFT JOIN failures f ON f.query_id=q.id "
        "WHERE t.product_id=?1 AND (?2 IS NULL OR q.country=?2) AND q.platform=?3 ORDER BY t.id");
    if (!rows)
        return std::unexpected(rows.error());
    Statement& st = **rows;
    if (auto b = st.bind_all(product, country, device); !b)
        return std::unexpected(b.error());
    for (;;) {
        auto more = st.step();
        if (!more)
            return std::unexpected(more.error());
        if (!*more)
            break;
        auto head = st.row<std::int64_t, std::int64_t, std::int64_t, std::string, std::string,
                           std::string, std::string>(0);
        if (!head)
            return std::unexpected(head.error());
        auto answer =
            st.row<std::optional<std::int64_t>, std::optional<std::string>,
                   std::optional<std::int64_t>, std::optional<std::string>,
                   std::optional<std::int64_t>, std::optional<double>, std::optional<double>>(7);
        if (!answer)
            return std::unexpected(answer.error());
        auto rest =
            st.row<std::optional<std::int64_t>, std::optional<std::int64_t>,
                   std::optional<std::string>, bool, std::optional<std::string>, std::string>(14);
        if (!rest)
            return std::unexpected(rest.error());

        KeywordRow row;
        auto& [id, query, keyword, text, code, note, added_by] = *head;
        auto& [at, source, total, top, difficulty, from_ratings, from_names] = *answer;
        auto& [popularity, failed_at, reason, checking, translation, norm] = *rest;
        row.id = id;
        row.query_id = query;
        row.keyword_id = keyword;
        row.text = std::move(text);
        row.country = std::move(code);
        row.platform = platform;
        row.note = std::move(note);
        row.translation = std::move(translation);
        if (auto found = tag_map.find(keyword); found != tag_map.end())
            row.tags = found->second;
        row.added_by = std::move(added_by);
        row.total = total;
        row.checked_at = at;
        row.source = std::move(source);
        row.checking = checking;

        // A failure counts only if no answer came after it: failed at 100 and answered at 200
        // leaves none, while a failure in the same second as the answer still counts.
        if (failed_at && (!at || *failed_at >= *at))
            row.failure = std::move(reason);

        RankState now = RankState::never_checked();
        if (*app && at && total) {
            auto current = place(query, day_of(*at), *total);
            if (!current)
                return std::unexpected(current.error());
            now = *current;
        }
        const auto found_window = windows.find(query);
        const QueryWindow* window = found_window == windows.end() ? nullptr : &found_window->second;
        if (window && window->previous) {
            auto earlier = place(query, window->previous->day, window->previous->total);
            if (!earlier)
                return std::unexpected(earlier.error());
            // Only two real ranks can be compared. The earlier one is widened to a signed type so
            // that the result may be negative: from 12 to 8 gives 4, from 5 to 8 gives -3.
            if (earlier->state == RankState::Kind::ranked && now.state == RankState::Kind::ranked)
                row.change =
                    static_cast<std::int32_t>(static_cast<std::int64_t>(earlier->rank) - now.rank);
        }

        if (top) {
            auto entries = read_top_list(*top);
            if (!entries)
                return std::unexpected(entries.error());
            for (std::size_t i = 0; i < entries->size() && i < 5; ++i) {
                row.top.push_back((*entries)[i].app_id);
                top_apps.insert((*entries)[i].app_id);
            }
        }
        if (difficulty && from_ratings && from_names)
            row.difficulty = Difficulty{*difficulty, *from_ratings, *from_names};

        auto reach =
            conn.query_all<std::int64_t, std::optional<std::int64_t>, std::optional<std::int64_t>>(
                "SELECT day,letters,place FROM reach WHERE country=?1 AND norm=?2 ORDER BY day "
                "DESC LIMIT 2",
                row.country, norm);
        if (!reach)
            return std::unexpected(reach.error());
        if (!reach->empty()) {
            const auto& [day, letters, spot] = reach->front();
            Suggestion suggestion{letters, spot, std::nullopt, day};
            // `before` takes the letters of the next older row, however far back its day is, and
            // stays empty when there is only one row.
            if (reach->size() > 1)
                suggestion.before = std::get<1>((*reach)[1]);
            row.suggested = suggestion;
        }

        // A stored value wins. Without one the country decides: covered gives none, not covered
        // gives not_covered, and a country with no entry in popularity_weeks gives waiting.
        if (popularity) {
            row.popularity = Popularity::known(*popularity);
        } else if (auto found = coverage.find(row.country); found != coverage.end()) {
            row.popularity = found->second ? Popularity::none() : Popularity::not_covered();
        } else {
            row.popularity = Popularity::waiting();
        }

        if (*app) {
            if (window)
                row.trend.assign(window->slots.begin(), window->slots.end());
        }

        // A failed check does not wipe out the place in the last answer: the failed state carries
        // that rank along if there was one.
        if (row.failure) {
            row.rank = RankState::failed(now.state == RankState::Kind::ranked
                                             ? std::optional<std::uint32_t>(now.rank)
                                             : std::nullopt);
        } else {
            row.rank = now;
        }
        table.rows.push_back(std::move(row));
    }

    for (const auto id : top_apps) {
        auto store_app = app_by_id(conn, id);
        if (!store_app) {
            // A listed app may have no stored record. It is skipped, so an id in a row's `top`
            // need not have an entry in `table.apps`.
            if (store_app.error().is(DbErrorKind::NotFound))
                continue;
            return std::unexpected(store_app.error());
        }
        table.apps.emplace(id, std::move(*store_app));
    }
    return table;
}

}  // namespace velmora::db
