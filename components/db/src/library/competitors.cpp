/*
 * Adds, links, removes and reads the competitors of a product. Adding and linking check the app
 * against the product's own app and its other competitors, write the row, then call `watch_app`,
 * which fills in ranks from lists that are already stored. Each change to a competitor runs in one
 * write transaction, and adding and removing also log an undo entry there. The app's store decides
 * which of the columns `play_app` and `ios_app` is checked and written.
 */
#include "velmora/db/library/competitors.hpp"

#include <fmt/format.h>

#include <charconv>
#include <nlohmann/json.hpp>

#include "foundation/required_row.hpp"
#include "results/id_list_column.hpp"
#include "velmora/db/foundation/days.hpp"
#include "velmora/db/foundation/row_ids.hpp"
#include "velmora/db/foundation/undo.hpp"
#include "velmora/db/library/short_names.hpp"
#include "velmora/db/results/id_list.hpp"

namespace velmora::db {

namespace {

// Fills ranks from one scan (query id, day or time, id list, and after a time the day it was
// stored under, which that time gives when it is NULL).
DbResult<void> backfill_from(WriteTx& w, std::string_view select, bool time_column,
                             std::int64_t app_id, std::uint64_t number) {
    auto scan = TRY(w.prepare(select));
    for (;;) {
        auto has = TRY(scan.step());
        if (!has)
            break;
        // Only the first occurrence of the number counts. A list without it adds no rank row, so
        // absence is stored as no row and not as a special value.
        auto place = first_place(id_list_column(scan, 2), number);
        if (!place)
            continue;
        auto cols = TRY(scan.row<std::int64_t, std::int64_t>(0));
        auto [query, when] = cols;
        std::int64_t day = when;
        // The fourth column is read only here, because the scan of `checks` selects just three. A
        // row stored under day 20000 whose time falls on day 20001 is ranked under 20000; only a
        // NULL day falls back to the time.
        if (time_column) {
            auto stored = TRY(scan.get<std::optional<std::int64_t>>(3));
            day = stored.value_or(day_of(when));
        }
        // A rank that conflicts with one already stored is dropped, so the earlier row stays as it
        // was.
        TRY(w.run("INSERT OR IGNORE INTO ranks VALUES (?1,?2,?3,?4)", query, app_id, day, *place));
    }
    return {};
}

}  // namespace

DbResult<void> watch_app(WriteTx& w, std::int64_t app_id, std::int64_t now) {
    // An app that is already watched keeps its first row and day, and the scans below are not
    // repeated. This makes the call harmless to repeat, for example when a second product adds the
    // same competitor.
    auto inserted = TRY(w.run("INSERT OR IGNORE INTO watched VALUES (?1,?2)", app_id, day_of(now)));
    if (inserted == 0)
        return {};
    auto app = TRY(app_by_id(w, app_id));
    // The stored lists are searched by number, so an app whose key gives none is watched without
    // any ranks being filled in.
    auto number = numeric_app_key(app.key);
    if (!number)
        return {};
    // `checks` goes first: where both scans give a rank for the same query and day, the one from
    // `checks` is kept. An error here stops before `latest` is read.
    if (auto r = backfill_from(w, "SELECT query_id,day,top FROM checks", false, app_id, *number);
        !r)
        return r;
    return backfill_from(w, "SELECT query_id,at,apps,day FROM latest", true, app_id, *number);
}

// For callers that do not need the undo entry's id; the entry is logged all the same.
DbResult<std::int64_t> add_rival(Db& db, std::int64_t product_id, std::int64_t app_id,
                                 std::string_view by) {
    auto added = TRY(add_rival_with_undo(db, product_id, app_id, by));
    return added.id;
}

DbResult<AddedRival> add_rival_with_undo(Db& db, std::int64_t product_id, std::int64_t app_id,
                                         std::string_view by) {
    return write_transaction(db, [&](WriteTx& w) -> DbResult<AddedRival> {
        auto app = TRY(app_by_id(w, app_id));
        TRY(require_row(w, "products", product_id));
        const bool play = app.store == core::Store::play;
        const std::string short_name = short_app_name(app.name).first;

        // Looks only in the column of this app's store and only within this product, so another
        // product may have the same competitor.
        auto existing = TRY(w.query_optional<std::int64_t>(
            play ? "SELECT 1 FROM rivals WHERE product_id=?1 AND play_app=?2"
                 : "SELECT 1 FROM rivals WHERE product_id=?1 AND ios_app=?2",
            product_id, app_id));
        if (existing)
            return std::unexpected(
                DbError::invalid(fmt::format("{} is already a competitor.", short_name)));

        auto own = TRY(w.query_optional<std::int64_t>(
            play ? "SELECT 1 FROM products WHERE id=?1 AND play_app=?2"
                 : "SELECT 1 FROM products WHERE id=?1 AND ios_app=?2",
            product_id, app_id));
        if (own)
            return std::unexpected(DbError::invalid("That is this app itself."));

        auto position = TRY(next_position(w, "rivals"));
        const std::int64_t now = w.clock().now_secs();
        auto row_id = new_row_id(w, "rivals");
        if (!row_id)
            return std::unexpected(row_id.error());
        // Values are bound by parameter number, not by their place in the column list: the new id
        // is passed last, as ?6, although `id` is the first column.
        auto id = TRY(w.query_one<std::int64_t>(
            play ? "INSERT INTO rivals (id,product_id,name,play_app,position,created_at) VALUES "
                   "(?6,?1,?2,?3,?4,?5) RETURNING id"
                 : "INSERT INTO rivals (id,product_id,name,ios_app,position,created_at) VALUES "
                   "(?6,?1,?2,?3,?4,?5) RETURNING id",
            product_id, short_name, app_id, position, now, *row_id));
        TRY(watch_app(w, app_id, now));
        Undo undo;
        // The undo entry names only the new competitor row; the watched row and the ranks filled
        // in above are not part of it.
        undo_remove_ids(undo, "rivals", {id});
        auto entry =
            TRY(log_undo(w, undo, fmt::format("Added {} as a competitor", short_name), by));
        return AddedRival{.id = id, .undo = entry};
    });
}

DbResult<void> link_rival_app(Db& db, std::int64_t rival_id, std::int64_t app_id) {
    return write_transaction(db, [&](WriteTx& w) -> DbResult<void> {
        auto app = TRY(app_by_id(w, app_id));
        const bool play = app.store == core::Store::play;
        // For an unknown competitor the inner select gives NULL, which matches no product, so the
        // call goes on to the update and ends there as not found.
        auto own = TRY(
            w.query_optional<std::int64_t>(play ? "SELECT 1 FROM products WHERE play_app=?2 AND id="
                                                  "(SELECT product_id FROM rivals WHERE id=?1)"
                                                : "SELECT 1 FROM products WHERE ios_app=?2 AND id="
                                                  "(SELECT product_id FROM rivals WHERE id=?1)",
                                           rival_id, app_id));
        if (own)
            return std::unexpected(DbError::invalid("That is this app itself."));
        if (!play) {
            // `id<>?1` leaves out the competitor itself, so linking the app it already has is not
            // refused as a duplicate.
            auto taken = TRY(w.query_optional<std::int64_t>(
                "SELECT 1 FROM rivals WHERE id<>?1 AND ios_app=?2 AND product_id="
                "(SELECT product_id FROM rivals WHERE id=?1)",
                rival_id, app_id));
            if (taken)
                return std::unexpected(DbError::invalid(
                    fmt::format("{} is already a competitor.", short_app_name(app.name).first)));
        }
        // Replaces whatever app the competitor had in this store; the other store's column is left
        // alone.
        auto changed = TRY(w.run(play ? "UPDATE rivals SET play_app=?2 WHERE id=?1"
                                      : "UPDATE rivals SET ios_app=?2 WHERE id=?1",
                                 rival_id, app_id));
        // A competitor that is not there is not linked, and nothing is watched for it.
        if (changed == 0)
            return std::unexpected(DbError::not_found());
        return watch_app(w, app_id, w.clock().now_secs());
    });
}

DbResult<std::int64_t> delete_rival(Db& db, std::int64_t rival_id, std::string_view by) {
    return write_transaction(db, [&](WriteTx& w) -> DbResult<std::int64_t> {
        // The name serves two purposes: it shows that the row exists, and it gives the undo label,
        // which could not be read after the delete.
        auto name =
            TRY(w.query_optional<std::string>("SELECT name FROM rivals WHERE id=?1", rival_id));
        if (!name)
            return std::unexpected(DbError::not_found());
        Undo undo;
        // The snapshot must come before the delete, while the row is still there to be copied into
        // the undo entry.
        TRY(snapshot_rows(w, undo, "rivals", "id=?1", rival_id));
        TRY(w.run("DELETE FROM rivals WHERE id=?1", rival_id));
        return log_undo(w, undo, fmt::format("Removed {}", *name), by);
    });
}

DbResult<std::pair<Rival, Product>> get_rival(Db& db, std::int64_t rival_id) {
    auto reader = read_connection(db);
    auto product_id = TRY(reader->query_optional<std::int64_t>(
        "SELECT product_id FROM rivals WHERE id=?1", rival_id));
    if (!product_id)
        return std::unexpected(DbError::not_found());
    // Loads the whole product and picks the competitor out of its list, so both halves of the
    // result come from the same load.
    auto products = TRY(list_products(*reader, *product_id));
    if (products.empty())
        return std::unexpected(DbError::not_found());
    Product& product = products.front();
    for (const auto& r : product.rivals)
        if (r.id == rival_id) {
            // Copied, not moved, so the returned product still has this competitor in its own
            // list.
            Rival copy = r;
            return std::pair<Rival, Product>{std::move(copy), std::move(product)};
        }
    // Reached when the loaded product no longer lists the competitor, although its row was found
    // by the first query.
    return std::unexpected(DbError::not_found());
}

}  // namespace velmora::db
