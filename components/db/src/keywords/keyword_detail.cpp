/*
 * Collects what is stored about one query into a single record, and writes the notes and
 * translations that go with keywords. The detail starts from the query itself, adds its latest
 * answer with each listed app scored by ratings and name, and then, if a product is given, shows
 * how that product's app stands in the countries where it tracks the keyword on the same platform.
 * The normalized text ties these steps together. Each of the two setters does its work in one
 * write transaction.
 */
#include "velmora/db/keywords/keyword_detail.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "keywords/rank_numbers.hpp"
#include "keywords/top_list.hpp"
#include "velmora/core/text/text.hpp"
#include "velmora/db/foundation/country_text.hpp"
#include "velmora/db/foundation/days.hpp"
#include "velmora/db/foundation/undo.hpp"
#include "velmora/db/keywords/keyword_history.hpp"
#include "velmora/db/keywords/queries.hpp"
#include "velmora/db/results/popularity.hpp"

namespace velmora::db {

namespace {}  // namespace

// Runs from 0 to 8 on a log scale: 999 ratings give log10(1000) / 5 * 8 = 4.8, and 99,999 or more
// give the full 8. Adding 1 keeps 0 ratings at a score of 0 instead of minus infinity. An unknown
// count scores 0 as well.
double ratings_score(std::optional<std::uint64_t> ratings) {
    if (!ratings)
        return 0;
    return std::min(std::log10(static_cast<double>(*ratings) + 1) / 5, 1.0) * 8;
}

DbResult<QueryInfo> keyword_detail(Db& db, std::int64_t query,
                                   std::optional<std::int64_t> product) {
    auto place = TRY(query_by_id(db, query));
    auto reader = read_connection(db);
    Connection& conn = *reader;
    // This form serves three lookups: the keyword in app names, its popularity, and the same
    // keyword in the product's other countries.
    const std::string norm = core::normalize_text(place.text);

    QueryInfo info;
    info.query_id = query;
    info.text = place.text;
    info.country = place.country;
    info.platform = place.platform;

    auto latest = TRY(
        conn.query_optional<std::int64_t, std::string, std::int64_t, std::optional<std::int64_t>,
                            std::optional<double>, std::optional<double>, std::string>(
            "SELECT at,source,total,difficulty,from_ratings,from_names,top FROM latest WHERE "
            "query_id=?1",
            query));
    if (latest) {
        auto& [at, source, total, difficulty, from_ratings, from_names, top] = *latest;
        info.checked_at = at;
        info.source = source;
        info.total = total;
        if (difficulty && from_ratings && from_names)
            info.difficulty = Difficulty{*difficulty, *from_ratings, *from_names};
        auto entries = TRY(read_top_list(top));
        // The rank is the position in the stored list, counted from 1. An app that cannot be
        // loaded ends the whole call.
        std::int64_t rank = 0;
        for (const auto& entry : entries) {
            auto app = TRY(app_by_id(conn, entry.app_id));
            TopApp item;
            item.rank = ++rank;
            item.in_name = core::keyword_in_text(norm, app.name);
            item.app = std::move(app);
            item.rating = entry.rating;
            item.ratings = entry.ratings;
            item.from_ratings = ratings_score(entry.ratings);
            item.from_name = item.in_name ? 2 : 0;
            info.top.push_back(std::move(item));
        }
    }

    if (product) {
        auto tracked = TRY(conn.query_optional<std::int64_t, std::string>(
            "SELECT id,note FROM tracked WHERE product_id=?1 AND query_id=?2", *product, query));
        // The product need not track this query. Its id and note then stay unset, and the
        // countries are still read.
        if (tracked) {
            info.tracked_id = std::get<0>(*tracked);
            info.note = std::get<1>(*tracked);
        }
        auto app = TRY(product_ios_app(conn, *product));
        auto since = TRY(watched_since(conn, app));
        // Each country's place in its latest answer: the rank on the day that answer was stored
        // under (kept with it; for an answer kept without it, the query's newest check), whatever
        // time zone is in force now. Without a place, the answer counts as one from before the
        // app was watched only when the newest check is too: the latest answer came after it.
        auto rows = TRY(conn.query_all<std::string, std::optional<std::int64_t>,
                                       std::optional<std::int64_t>, std::optional<std::int64_t>,
                                       std::optional<std::int64_t>, std::optional<std::int64_t>>(
            "SELECT q.country,l.at,l.total,l.difficulty,(SELECT rank FROM ranks r WHERE "
            "r.query_id=q.id AND r.app_id=?4 AND r.day=coalesce(l.day,(SELECT max(day) FROM "
            "checks c WHERE c.query_id=q.id))),(SELECT max(d) FROM (SELECT l.day AS d UNION ALL "
            "SELECT max(day) FROM checks c WHERE c.query_id=q.id)) FROM tracked t JOIN queries q "
            "ON q.id=t.query_id JOIN "
            "keywords k ON k.id=q.keyword_id LEFT JOIN latest l ON l.query_id=q.id LEFT JOIN "
            "product_countries pc ON pc.product_id=t.product_id AND pc.country=q.country WHERE "
            "t.product_id=?1 AND k.norm=?2 AND q.platform=?3 ORDER BY pc.position",
            *product, norm, core::platform_text(place.platform), app));
        for (auto& [code, at, total, difficulty, rank, checked] : rows) {
            KeywordCountry row;
            row.rank = RankState::never_checked();
            if (app && at) {
                auto n = TRY(rank_number(total.value_or(0)));
                // Without a rank the days decide: with `since` at 100, a newest check on day 98
                // leaves never_checked, and one on day 100 gives not_in_results. If no day is
                // stored at all, the day of the answer's own time stands in.
                if (rank) {
                    auto r = TRY(rank_number(*rank));
                    row.rank = RankState::ranked(r, n);
                } else if (checked.value_or(day_of(*at)) >= since) {
                    row.rank = RankState::not_in_results(n);
                }
            }
            auto popularity = TRY(read_popularity(conn, TRY(country_of(code)), norm));
            row.popularity = popularity;
            row.difficulty = difficulty;
            // Moved only now, because country_of above still has to read `code`.
            row.country = std::move(code);
            info.countries.push_back(std::move(row));
        }
    }

    auto popularity = TRY(read_popularity(conn, TRY(country_of(info.country)), norm));
    info.popularity = popularity;
    return info;
}

// The text may be passed as written: it is normalized here, since popularity is looked up by the
// normalized form.
DbResult<Popularity> keyword_popularity(Db& db, core::CountryCode country, std::string_view text) {
    auto reader = read_connection(db);
    return read_popularity(*reader, country, core::normalize_text(text));
}

DbResult<void> set_keyword_note(Db& db, std::int64_t tracked_id, std::string_view note,
                                std::string_view by) {
    return write_transaction(db, [&](WriteTx& w) -> DbResult<void> {
        // A change by anyone but `you` is logged so that it can be undone. The snapshot has to
        // come before the update, or it would hold the new note instead of the old one.
        if (by != "you") {
            Undo undo;
            TRY(snapshot_rows(w, undo, "tracked", "id=?1", tracked_id));
            TRY(log_undo(w, undo, "Changed a keyword note", by));
        }
        auto changed = TRY(w.run("UPDATE tracked SET note=?2 WHERE id=?1", tracked_id,
                                 core::trim_white_space(note)));
        if (changed == 0)
            return std::unexpected(DbError::not_found());
        return {};
    });
}

// Works only for keywords that already exist: one that matches none selects no row, adds nothing
// to the count and is no error. If one of three items matches none and the others match one
// keyword each, the result is 2. A translation already there is overwritten, together with its
// `by`.
DbResult<std::uint64_t> set_translation(Db& db,
                                        std::span<const std::pair<std::string, std::string>> items,
                                        std::string_view lang, std::string_view by) {
    return write_transaction(db, [&](WriteTx& w) -> DbResult<std::uint64_t> {
        std::uint64_t changed = 0;
        for (const auto& [keyword, translation] : items) {
            // The insert names no columns, so the order of id, language, text and `by` has to
            // match the table's own.
            auto n = TRY(w.run(
                "INSERT INTO translations SELECT id,?2,?3,?4 FROM keywords WHERE norm=?1 ON "
                "CONFLICT DO UPDATE SET "
                "text=excluded.text,by=excluded.by",
                core::normalize_text(keyword), lang, core::trim_white_space(translation), by));
            changed += static_cast<std::uint64_t>(n);
        }
        return changed;
    });
}

}  // namespace velmora::db
