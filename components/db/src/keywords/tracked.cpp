/*
 * Starts, copies and stops the tracking of keywords for a product, and answers which queries are
 * tracked. A tracked row ties a product to a query, and a query is one keyword in one country on
 * one platform, so several products can share it. Changes run in one write transaction with an
 * undo entry, and copying reads the chosen rows first and then goes through `track_keywords`.
 * Untracking also has to look at other products' rows before it drops queued searches.
 */
#include "velmora/db/keywords/tracked.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "foundation/row_records.hpp"
#include "velmora/db/foundation/days.hpp"
#include "velmora/db/foundation/row_ids.hpp"
#include "velmora/db/foundation/undo.hpp"
#include "velmora/db/keywords/queries.hpp"

namespace velmora::db {

namespace {

std::string counted(std::string_view verb, std::int64_t n) {
    return n == 1 ? fmt::format("{} 1 keyword", verb) : fmt::format("{} {} keywords", verb, n);
}

}  // namespace

// Tries each text in each country: 2 texts and 3 countries make 6 pairs. The product's countries
// are extended even when no texts are given.
DbResult<TrackResult> track_keywords(Db& db, std::int64_t product,
                                     std::span<const std::string> texts,
                                     std::span<const core::CountryCode> countries,
                                     core::Platform platform, std::string_view by) {
    return write_transaction(db, [&](WriteTx& w) -> DbResult<TrackResult> {
        // The result is dropped; the call is here so that its failure ends the transaction before
        // anything is written.
        TRY(product_ios_app(w, product));
        TRY(add_product_countries(w, product, countries));
        // Read once, so the rows added together share one time and are compared with the same day.
        const std::int64_t now = w.clock().now_secs();
        const std::int64_t today = day_of(now);

        TrackResult result;
        std::set<std::string> already;
        if (!texts.empty() && !countries.empty()) {
            for (const auto& text : texts) {
                for (const auto code : countries) {
                    auto query = TRY(ensure_query_in(w, text, code, platform));
                    auto row_id = TRY(new_row_id(w, "tracked"));
                    // On a conflict the insert does nothing and `RETURNING` gives no row, so an
                    // empty `id` means the pair was tracked already.
                    auto id = TRY(w.query_optional<std::int64_t>(
                        "INSERT INTO tracked (id,product_id,query_id,added_at,added_by) VALUES "
                        "(?5,?1,?2,?3,?4) ON "
                        "CONFLICT DO NOTHING RETURNING id",
                        product, query, now, by, row_id));
                    if (id) {
                        result.tracked.push_back(*id);
                    } else {
                        // A set, so a text already tracked in three countries is reported once;
                        // the result comes out sorted.
                        already.insert(text);
                    }
                    auto at = TRY(w.query_optional<std::int64_t>(
                        "SELECT at FROM latest WHERE query_id=?1", query));
                    // Lists the queries that need a search: never answered, or last answered on an
                    // earlier day. This covers already tracked pairs too, and an answer from late
                    // yesterday counts as old even if it is minutes ago.
                    if (!at || day_of(*at) < today)
                        result.queries.push_back(query);
                }
            }
        }
        // Without new rows there is nothing to take back, so no entry is logged and `result.undo`
        // stays unset.
        if (!result.tracked.empty()) {
            Undo undo;
            undo_remove_ids(undo, "tracked", result.tracked);
            const auto n = static_cast<std::int64_t>(result.tracked.size());
            auto entry = TRY(log_undo(w, undo, counted("Added", n), by));
            result.undo = entry;
        }
        result.already.assign(already.begin(), already.end());
        return result;
    });
}

// Adds the keywords of the chosen rows in further countries. The product and platform come from
// the first row found; later rows give their text only.
DbResult<TrackResult> copy_tracked_keywords(Db& db, std::span<const std::int64_t> tracked_ids,
                                            std::span<const core::CountryCode> countries) {
    std::optional<std::int64_t> product;
    core::Platform platform = core::Platform::iphone;
    std::vector<std::string> texts;
    {
        // The inner block ends the use of the read connection before the write transaction starts.
        auto reader = read_connection(db);
        for (const auto id : tracked_ids) {
            auto row = TRY(reader->query_optional<std::int64_t, std::string, std::string>(
                "SELECT t.product_id,k.text,q.platform FROM tracked t JOIN queries q ON "
                "q.id=t.query_id JOIN "
                "keywords k ON k.id=q.keyword_id WHERE t.id=?1",
                id));
            // An id that names no tracked row is passed over.
            if (!row)
                continue;
            auto& [owner, text, device] = *row;
            if (!product) {
                product = owner;
                // Text other than "mac" and "ipad" is taken as iPhone.
                platform = device == "mac"    ? core::Platform::mac
                           : device == "ipad" ? core::Platform::ipad
                                              : core::Platform::iphone;
            }
            texts.push_back(std::move(text));
        }
    }
    // Covers both an empty selection and one where none of the ids exists.
    if (!product)
        return std::unexpected(DbError::invalid("Nothing is selected."));
    return track_keywords(db, *product, texts, countries, platform, "you");
}

DbResult<std::int64_t> untrack_keywords(Db& db, std::span<const std::int64_t> tracked_ids,
                                        std::string_view by) {
    if (tracked_ids.empty())
        return std::unexpected(DbError::invalid("Nothing is selected."));
    return write_transaction(db, [&](WriteTx& w) -> DbResult<std::int64_t> {
        Undo undo;
        // The ids travel as one JSON array text, such as `[3,8]`, which `json_each` unpacks, so a
        // single bound parameter serves a selection of any size.
        const std::string ids = fmt::format("[{}]", fmt::join(tracked_ids, ","));
        // The queries must be read before the delete, as the tracked rows are what leads to them.
        auto queries = TRY(w.query_all<std::int64_t>(
            "SELECT DISTINCT query_id FROM tracked WHERE id IN (SELECT value FROM json_each(?1))",
            ids));
        if (queries.empty())
            return std::unexpected(DbError::not_found());
        TRY(snapshot_rows(w, undo, "tracked", "id IN (SELECT value FROM json_each(?1))", ids));
        auto removed =
            TRY(w.run("DELETE FROM tracked WHERE id IN (SELECT value FROM json_each(?1))", ids));
        // Only the queries this left untracked lose their queued searches; a search queued for
        // a query nobody tracked before (a check or comparison of it) stays.
        TRY(
            w.run("DELETE FROM jobs WHERE state='queued' AND kind='search' AND query_id IN "
                  "(SELECT value FROM json_each(?1)) AND query_id NOT IN (SELECT query_id FROM "
                  "tracked)",
                  fmt::format("[{}]", fmt::join(queries, ","))));
        // The label counts deleted rows, not queries or requested ids: with ids 3, 8 and a missing
        // 9 it says "Deleted 2 keywords".
        return log_undo(w, undo, counted("Deleted", removed), by);
    });
}

// One line per query tracked by at least one product that is not paused. `min(p.kind='idea')` is 0
// as soon as one of those products is not an idea, so such queries sort first, then by the lowest
// product position and the lowest tracked id. The time is empty for a query with no stored answer.
DbResult<std::vector<QueryToCheck>> queries_to_check(Db& db) {
    auto reader = read_connection(db);
    auto rows = TRY(reader->query_all<std::int64_t, bool, std::optional<std::int64_t>>(
        "SELECT t.query_id, min(p.kind='idea'), l.at FROM tracked t JOIN products p ON "
        "p.id=t.product_id LEFT JOIN "
        "latest l ON l.query_id=t.query_id WHERE p.paused=0 GROUP BY t.query_id ORDER BY "
        "min(p.kind='idea'), "
        "min(p.position), min(t.id)"));
    return row_records<QueryToCheck>(std::move(rows));
}

DbResult<std::set<std::int64_t>> product_query_ids(Db& db, std::int64_t product) {
    auto reader = read_connection(db);
    auto rows = TRY(reader->query_all<std::int64_t>(
        "SELECT query_id FROM tracked WHERE product_id=?1", product));
    return std::set<std::int64_t>(rows.begin(), rows.end());
}

// The platform is not part of the filter, so a keyword tracked on two devices in this country
// gives one entry.
DbResult<std::unordered_set<std::string>> tracked_norms(Db& db, std::int64_t product,
                                                        core::CountryCode country) {
    auto reader = read_connection(db);
    auto rows = TRY(reader->query_all<std::string>(
        "SELECT k.norm FROM tracked t JOIN queries q ON q.id=t.query_id JOIN keywords k ON "
        "k.id=q.keyword_id WHERE "
        "t.product_id=?1 AND q.country=?2",
        product, country));
    return std::unordered_set<std::string>(std::make_move_iterator(rows.begin()),
                                           std::make_move_iterator(rows.end()));
}

// Keeps the order of the ids but skips those without a row, so the result can be shorter and must
// not be matched to the input by position.
DbResult<std::vector<std::int64_t>> tracked_query_id(Db& db,
                                                     std::span<const std::int64_t> tracked_ids) {
    auto reader = read_connection(db);
    std::vector<std::int64_t> out;
    for (const auto id : tracked_ids) {
        auto query = TRY(
            reader->query_optional<std::int64_t>("SELECT query_id FROM tracked WHERE id=?1", id));
        if (query)
            out.push_back(*query);
    }
    return out;
}

}  // namespace velmora::db
