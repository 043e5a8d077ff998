/*
 * Turns one search answer into its stored form and into the rank changes it brings for the watched
 * apps. store_search_answer works out the ids and their places first, then in one write
 * transaction stores the apps, the latest answer, the day's check, the result list and the ranks,
 * comparing the ranks with an earlier check on the way. The order of these steps matters, since
 * some of them overwrite rows that others read. The functions at the end read stored lists back
 * and fill in those kept as empty because they repeated the list before them.
 */
#include "velmora/db/results/search_answers.hpp"

#include <cmath>
#include <nlohmann/json.hpp>
#include <span>
#include <unordered_map>

#include "results/result_list_rows.hpp"
#include "velmora/core/text/text.hpp"
#include "velmora/db/foundation/days.hpp"
#include "velmora/db/foundation/queue.hpp"
#include "velmora/db/library/store_apps.hpp"

namespace velmora::db {

// The answer's own id list wins, and only without one are the ids taken from the apps in their
// order. An app whose key is not numeric is dropped, so those after it move up a place: keys 7, x,
// 9 give the ids 7 and 9, with 9 in second place.
std::vector<std::uint64_t> answer_ids(const SearchAnswer& answer) {
    if (!answer.ids.empty()) {
        return answer.ids;
    }
    std::vector<std::uint64_t> ids;
    ids.reserve(answer.apps.size());
    for (const auto& app : answer.apps) {
        if (auto id = numeric_app_key(app.key)) {
            ids.push_back(*id);
        }
    }
    return ids;
}

// Rounds to the nearest whole number and sends ties to the even neighbour: 2.5 gives 2, 3.5 gives
// 4. As the rest is measured from the floor, negative values work too: -1.5 has the floor -2 and
// the rest 0.5, and gives -2.
double round_half_even(double value) {
    const double floor = std::floor(value);
    const double rest = value - floor;
    if (rest > 0.5) {
        return floor + 1;
    }
    if (rest < 0.5) {
        return floor;
    }
    return std::fmod(floor, 2.0) == 0.0 ? floor : floor + 1;
}

// Scores the first ten apps at most, each giving up to 8 points for its ratings and 2 for the
// keyword in its name, so the sum stays within 100. There is no score when fewer apps came than
// the ids call for: 30 ids with 6 apps give none, while 6 ids with 6 apps are scored. No ids and
// no apps give a score of 0.
std::optional<Difficulty> answer_difficulty(std::span<const core::AppInfo> apps,
                                            std::size_t id_count, std::string_view keyword_norm) {
    const std::size_t wanted = std::min<std::size_t>(id_count, 10);
    if (apps.size() < wanted) {
        return std::nullopt;
    }
    Difficulty out;
    const std::size_t looked = std::min<std::size_t>(apps.size(), 10);
    for (std::size_t i = 0; i < looked; ++i) {
        const auto& app = apps[i];
        if (app.ratings) {
            // A logarithmic scale: 999 ratings give 3/5 and so 4.8 points, 99,999 give the full 8,
            // and more add nothing. Adding 1 makes zero ratings come out as 0 instead of minus
            // infinity.
            const double part = std::log10(static_cast<double>(*app.ratings) + 1.0) / 5.0;
            out.from_ratings += 8.0 * std::min(part, 1.0);
        }
        if (core::keyword_in_text(keyword_norm, app.name)) {
            out.from_names += 2.0;
        }
    }
    // Only the sum is rounded; the two parts are returned with their fractions.
    const double rounded = round_half_even(out.from_ratings + out.from_names);
    out.value = static_cast<std::int64_t>(std::clamp(rounded, 0.0, 4294967295.0));
    return out;
}

// Writes each entry as an array of id, ratings and rating. A missing number becomes null instead
// of being left out, so that each value keeps its position.
std::string top_entries_json(std::span<const TopEntry> entries) {
    auto top = nlohmann::json::array();
    for (const auto& entry : entries) {
        auto row = nlohmann::json::array();
        row.push_back(entry.app_id);
        if (entry.ratings) {
            row.push_back(*entry.ratings);
        } else {
            row.push_back(nullptr);
        }
        // JSON has no form for infinity or NaN, so such a rating is written as null, like a
        // missing one.
        if (entry.rating && std::isfinite(*entry.rating)) {
            row.push_back(*entry.rating);
        } else {
            row.push_back(nullptr);
        }
        top.push_back(std::move(row));
    }
    return top.dump();
}

namespace {

// The previous check of the query on or before the day: its day, total and
// places.
struct PreviousCheck {
    std::int64_t day = 0;
    std::uint32_t total = 0;
    // Keyed by the app's id in the apps table, not by its store id. An app without an entry had no
    // stored rank that day.
    std::unordered_map<std::int64_t, std::uint32_t> ranks;
};

// The day itself counts, so a second answer on one day is compared with the first one of that day.
// Checks of later days are passed over, and a query without an earlier check gives an empty
// optional, not an error.
DbResult<std::optional<PreviousCheck>> previous_check(WriteTx& w, std::int64_t query_id,
                                                      std::int64_t day) {
    auto row = TRY(w.query_optional<std::int64_t, std::int64_t>(
        "SELECT day,total FROM checks WHERE query_id=?1 AND day<=?2 ORDER BY day "
        "DESC LIMIT 1",
        query_id, day));
    if (!row) {
        return std::optional<PreviousCheck>{};
    }
    PreviousCheck prev;
    prev.day = std::get<0>(*row);
    prev.total = static_cast<std::uint32_t>(std::get<1>(*row));
    auto ranks = TRY(w.cached("SELECT app_id,rank FROM ranks WHERE query_id=?1 AND day=?2"));
    TRY(ranks->bind_all(query_id, prev.day));
    for (;;) {
        auto has = TRY(ranks->step());
        if (!has) {
            break;
        }
        auto app = ranks->get<std::int64_t>(0);
        auto rank = ranks->get<std::int64_t>(1);
        if (!app || !rank) {
            return std::unexpected(!app ? app.error() : rank.error());
        }
        // Checked before the cast, which would wrap without a sign: 4294967296 would become rank
        // 0.
        if (*rank < 0 || *rank > static_cast<std::int64_t>(UINT32_MAX)) {
            return std::unexpected(DbError::statement("a stored rank is out of range"));
        }
        prev.ranks.emplace(*app, static_cast<std::uint32_t>(*rank));
    }
    return std::optional<PreviousCheck>{std::move(prev)};
}

// The 1-based place of each store id's first occurrence.
std::unordered_map<std::uint64_t, std::uint32_t> first_places(std::span<const std::uint64_t> ids) {
    std::unordered_map<std::uint64_t, std::uint32_t> places;
    places.reserve(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // try_emplace leaves an existing entry alone, so the ids 5, 8, 5 put 5 in place 1 and 8 in
        // place 2.
        places.try_emplace(ids[i], static_cast<std::uint32_t>(i + 1));
    }
    return places;
}

}  // namespace

// Returns the watched apps whose state differs from the previous check, or not_found for an
// unknown query. A further answer on the same day replaces that day's ranks.
DbResult<std::vector<RankChange>> store_search_answer(Db& db, std::int64_t query_id,
                                                      const SearchAnswer& answer,
                                                      std::optional<std::int64_t> job_id) {
    const auto ids = answer_ids(answer);
    const auto n = static_cast<std::int64_t>(ids.size());
    const auto total32 = static_cast<std::uint32_t>(ids.size());
    const auto all_bytes = encode_app_ids(ids);
    const auto top_bytes = encode_app_ids(ids, 10);
    const auto places = first_places(ids);
    const std::int64_t day = day_of(answer.at);

    return write_transaction(db, [&](WriteTx& w) -> DbResult<std::vector<RankChange>> {
        // The normalized keyword is needed for the difficulty. The lookup also serves as the check
        // that the query exists, before anything is written.
        auto norm = TRY(w.query_optional<std::string>(
            "SELECT k.norm FROM queries q JOIN keywords k ON k.id=q.keyword_id "
            "WHERE q.id=?1",
            query_id));
        if (!norm) {
            return std::unexpected(DbError::not_found());
        }

        // The kept top list names the first 50 apps by id; the others are only written.
        const std::span<const core::AppInfo> apps(answer.apps);
        const auto named = apps.first(std::min<std::size_t>(apps.size(), 50));
        // The ids are matched to the apps by index below, so they must come back one for each app
        // and in the same order.
        const auto named_ids = TRY(upsert_apps(w, named, answer.at));
        std::vector<TopEntry> top;
        top.reserve(named.size());
        for (std::size_t i = 0; i < named.size(); ++i) {
            top.push_back({named_ids[i], named[i].ratings, named[i].rating});
        }
        TRY(write_apps(w, apps.subspan(named.size()), answer.at));

        // The count of ids is passed beside the apps so that an answer with too few app details
        // gets no score. The three values then stay empty and overwrite an older score with NULL.
        const auto difficulty = answer_difficulty(answer.apps, ids.size(), *norm);
        std::optional<std::int64_t> value;
        std::optional<double> from_ratings, from_names;
        if (difficulty) {
            value = difficulty->value;
            from_ratings = difficulty->from_ratings;
            from_names = difficulty->from_names;
        }

        // The answer keeps the day its check is stored under: once the time zone has changed,
        // `at` falls on another day, and the newest check may be another answer's.
        TRY(w.run(
            "INSERT INTO latest "
            "(query_id,at,source,total,apps,top,difficulty,from_ratings,from_names,day) VALUES "
            "(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10) ON CONFLICT DO UPDATE SET "
            "at=excluded.at,source=excluded.source,total=excluded.total,apps=excluded.apps,"
            "top=excluded.top,difficulty=excluded.difficulty,from_ratings=excluded.from_ratings,"
            "from_names=excluded.from_names,day=excluded.day",
            query_id, answer.at, answer.source, n, all_bytes, top_entries_json(top), value,
            from_ratings, from_names, day));

        // Must run before the check is written and the day's ranks are deleted. Afterwards the
        // newest check would be this answer's own, and the places to compare with would be gone.
        auto prev = TRY(previous_check(w, query_id, day));

        TRY(
            w.run("INSERT INTO checks VALUES (?1,?2,?3,?4,?5,?6) ON "
                  "CONFLICT DO UPDATE "
                  "SET total=excluded.total,difficulty=excluded.difficulty,"
                  "formula=excluded.formula,top=excluded.top",
                  query_id, day, n, value, 1, top_bytes));

        auto newest =
            TRY(w.query_optional<Blob>("SELECT apps FROM result_lists WHERE query_id=?1 AND "
                                       "length(apps)>0 ORDER BY at DESC "
                                       "LIMIT 1",
                                       query_id));
        // An answer equal to the newest stored list is kept as an empty blob.
        // An empty answer is never "unchanged": its bytes are empty anyway, and
        // the list it follows stays the newest non-empty one, so it is told
        // apart by its total of 0.
        const bool unchanged = newest && !all_bytes.empty() && *newest == all_bytes;
        // The row still carries the real total: a repeated list of 30 ids is stored as total 30
        // with no bytes, which is how result_list_unchanged knows it.
        const Blob stored = unchanged ? Blob{} : all_bytes;
        TRY(w.run("INSERT OR REPLACE INTO result_lists VALUES (?1,?2,?3,?4,?5)", query_id,
                  answer.at, answer.source, n, stored));

        // The loop below inserts only apps that have a place, so an app that dropped out since an
        // earlier answer of the day would otherwise keep its old rank.
        TRY(w.run("DELETE FROM ranks WHERE query_id=?1 AND day=?2", query_id, day));

        // Only apps of the iOS store are compared. The last column is 1 when the app is a
        // product's own.
        auto watched = TRY(w.query_all<std::int64_t, std::string, std::int64_t, std::int64_t>(
            "SELECT w.app_id,a.key,w.since,"
            "EXISTS(SELECT 1 FROM products p WHERE p.ios_app=w.app_id) "
            "FROM watched w JOIN apps a ON a.id=w.app_id WHERE a.store='ios'"));
        std::vector<RankChange> changes;
        // The products' own apps that kept their place: a competitor that moved may have passed
        // one of them, which needs its place before and after.
        std::vector<RankChange> kept;
        for (const auto& [app_id, key, since, own] : watched) {
            // Stands for an app that is not among the ids, and also for one whose key is not
            // numeric.
            RankState now = RankState::not_in_results(total32);
            if (const auto store_id = numeric_app_key(key)) {
                if (const auto place = places.find(*store_id); place != places.end()) {
                    TRY(w.run("INSERT INTO ranks VALUES (?1,?2,?3,?4)", query_id, app_id, day,
                              static_cast<std::int64_t>(place->second)));
                    now = RankState::ranked(place->second, total32);
                }
            }
            // A missing rank means "not in results" only if the app was already watched at the
            // previous check. With that check on day 100 and the app watched since day 103,
            // nothing is known about it, so it stays "never checked".
            RankState before = RankState::never_checked();
            if (prev) {
                const auto& p = *prev;
                if (const auto was = p.ranks.find(app_id); was != p.ranks.end()) {
                    before = RankState::ranked(was->second, p.total);
                } else if (p.day >= since) {
                    before = RankState::not_in_results(p.total);
                }
            }
            if (!(before == now)) {
                changes.push_back({app_id, before, now});
            } else if (own != 0) {
                kept.push_back({app_id, before, now});
            }
        }
        // Unmoved own apps go along only when something else changed. They follow the changes and
        // have equal states before and after, so a reader of the list must not take each entry for
        // a move.
        if (!changes.empty()) {
            changes.insert(changes.end(), kept.begin(), kept.end());
        }

        TRY(w.run("DELETE FROM failures WHERE query_id=?1", query_id));
        // The job is finished in the transaction that stores its answer, so the two belong
        // together.
        if (job_id) {
            TRY(finish_job(w, *job_id, true, answer.source != "device"));
        }
        return changes;
    });
}

// Expects the columns in the order time, list and, if selected, total. Without a third column the
// total stays empty. The end of the rows is an empty optional, apart from an error.
DbResult<std::optional<ResultListRow>> next_result_list_row(Statement& rows) {
    auto has = TRY(rows.step());
    if (!has) {
        return std::optional<ResultListRow>{};
    }
    auto at = TRY(rows.get<std::int64_t>(0));
    auto apps = TRY(rows.get<Blob>(1));
    ResultListRow row{at, std::move(apps), std::nullopt};
    if (rows.column_count() > 2) {
        auto total = TRY(rows.get<std::int64_t>(2));
        row.total = total;
    }
    return std::optional<ResultListRow>{std::move(row)};
}

// The total tells two kinds of empty bytes apart: with 30 the list repeats an earlier one, with 0
// the answer had no results.
bool result_list_unchanged(std::int64_t total, std::span<const std::uint8_t> apps) {
    return apps.empty() && total > 0;
}

// The lists must come oldest first, as a repeat is filled from what precedes it. List A, a repeat,
// an empty answer and another repeat give A, A, nothing, A. A repeat with no full list before it
// gives an empty list.
std::vector<std::vector<std::uint64_t>> resolve_result_lists(
    std::span<const StoredResultList> oldest_first) {
    // An unchanged list repeats the newest list stored in full, which an answer
    // without results in between does not replace.
    std::vector<std::vector<std::uint64_t>> out;
    out.reserve(oldest_first.size());
    std::vector<std::uint64_t> last_full;
    for (const auto& list : oldest_first) {
        if (result_list_unchanged(list.total, list.apps)) {
            out.push_back(last_full);
        } else {
            out.push_back(decode_id_list(list.apps));
            if (!list.apps.empty()) {
                last_full = out.back();
            }
        }
    }
    return out;
}

}  // namespace velmora::db
