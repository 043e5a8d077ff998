/*
 * Applies the edits a user makes to products, with each public function running its writes inside
 * one write_transaction call, so the checks and the writes they guard share a transaction. Input
 * that needs no database, such as a blank name, is rejected before the transaction opens. Edits
 * that can be undone follow a fixed order: snapshot the rows into an Undo, delete them, then pass
 * the Undo to log_undo, whose result is returned. Adding a product is logged separately through
 * log_product_added, which needs the id that add_product returned.
 */
#include "velmora/db/library/product_edits.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "foundation/done.hpp"
#include "foundation/required_row.hpp"
#include "velmora/core/stores/country.hpp"
#include "velmora/core/text/text.hpp"
#include "velmora/db/foundation/row_ids.hpp"
#include "velmora/db/foundation/undo.hpp"
#include "velmora/db/keywords/queries.hpp"
#include "velmora/db/library/competitors.hpp"
#include "velmora/db/library/library.hpp"
#include "velmora/db/library/short_names.hpp"
#include "velmora/db/library/store_apps.hpp"

namespace velmora::db {

namespace {

DbError no_name() {
    return DbError::invalid("Give it a name.");
}

}  // namespace

DbResult<std::int64_t> add_product(Db& db, const NewProduct& p) {
    const std::string name(core::trim_white_space(p.name));
    if (name.empty())
        return std::unexpected(no_name());
    const std::string tagline(core::trim_white_space(p.tagline));
    // The order matters: the duplicate check comes first, then the products row, then the country
    // and watch calls that depend on it.
    return write_transaction(db, [&](WriteTx& w) -> DbResult<std::int64_t> {
        // Looks for a product of kind 'app' that already holds this app in either store column, so
        // the error can name the product that has it. An idea or unreleased product is added with
        // neither id and skips the query.
        if (auto held_app = p.ios ? p.ios : p.play) {
            auto holder = TRY(w.query_optional<std::string>(
                "SELECT name FROM products WHERE kind='app' AND (ios_app=?1 OR play_app=?1)",
                *held_app));
            if (holder)
                return std::unexpected(
                    DbError::invalid(fmt::format("{} is already in your apps.", *holder)));
        }
        auto position = TRY(next_position(w, "products"));
        const std::int64_t now = w.clock().now_secs();
        auto row_id = new_row_id(w, "products");
        if (!row_id)
            return row_id;
        // The id is bound last, as ?9, although its column comes first. ?7 is used twice: as the
        // position and, modulo 6, as the colour, so position 8 gets colour 2 and colours repeat
        // every six positions.
        auto id = w.query_one<std::int64_t>(
            "INSERT INTO products "
            "(id,kind,name,tagline,note,ios_app,play_app,position,colour,created_at) "
            "VALUES (?9,?1,?2,?3,?4,?5,?6,?7,?7%6,?8) RETURNING id",
            p.kind, name, tagline, p.note, p.ios, p.play, position, now, *row_id);
        if (!id)
            return id;
        // Needs the id from the insert above, so it can't move ahead of it.
        TRY(add_product_countries(w, *id, p.countries));
        if (p.ios)
            TRY(watch_app(w, *p.ios, now));
        if (p.play)
            TRY(watch_app(w, *p.play, now));
        return id;
    });
}

// The name is always replaced, while an absent tagline or note binds NULL and coalesce keeps the
// stored text. An empty string is not NULL, so passing one clears the field.
DbResult<void> rename_product(Db& db, std::int64_t product_id, std::string_view name,
                              const std::optional<std::string>& tagline,
                              const std::optional<std::string>& note) {
    const std::string trimmed(core::trim_white_space(name));
    if (trimmed.empty())
        return std::unexpected(no_name());
    return write_transaction(db, [&](WriteTx& w) -> DbResult<void> {
        return done(
            w.run("UPDATE products SET name=?2, tagline=coalesce(?3,tagline), "
                  "note=coalesce(?4,note) WHERE id=?1",
                  product_id, trimmed, tagline, note));
    });
}

DbResult<void> pause_product(Db& db, std::int64_t product_id, bool paused) {
    return write_transaction(db, [&](WriteTx& w) -> DbResult<void> {
        return done(w.run("UPDATE products SET paused=?2 WHERE id=?1", product_id, paused ? 1 : 0));
    });
}

// Rewrites the whole order instead of one position. With products 1,2,3,4, moving 4 before 2 gives
// 1,4,2,3, stored as positions 0 to 3, which also removes earlier gaps and ties. The order is a
// single list across all folders, and an empty folder takes the product out of its folder.
DbResult<void> move_product(Db& db, std::int64_t product_id, std::optional<std::int64_t> folder,
                            std::optional<std::int64_t> before) {
    return write_transaction(db, [&](WriteTx& w) -> DbResult<void> {
        if (folder)
            TRY(require_row(w, "folders", *folder));
        auto ids = TRY(w.query_all<std::int64_t>("SELECT id FROM products ORDER BY position,id"));
        std::erase(ids, product_id);
        // Taken after the erase, which invalidates earlier iterators. The product goes last when
        // no neighbour is given, and also when the neighbour isn't in the list, because std::find
        // then returns end(). Naming the product as its own neighbour has the same effect, as it
        // was just erased.
        auto at = ids.end();
        if (before)
            at = std::find(ids.begin(), ids.end(), *before);
        ids.insert(at, product_id);
        for (std::size_t n = 0; n < ids.size(); ++n) {
            TRY(w.run("UPDATE products SET position=?2 WHERE id=?1", (ids)[n],
                      static_cast<std::int64_t>(n)));
        }
        return done(w.run("UPDATE products SET folder_id=?2 WHERE id=?1", product_id, folder));
    });
}

// Returns not_found for an unknown id before anything is written. The name is read up front
// because the undo entry needs it after the row is gone.
DbResult<std::int64_t> delete_product(Db& db, std::int64_t product_id) {
    return write_transaction(db, [&](WriteTx& w) -> DbResult<std::int64_t> {
        auto name =
            TRY(w.query_optional<std::string>("SELECT name FROM products WHERE id=?1", product_id));
        if (!name)
            return std::unexpected(DbError::not_found());
        // Parent table first, so that every restored row finds its parent.
        static constexpr std::pair<std::string_view, std::string_view> snapshots[] = {
            {"products", "id=?1"},
            {"product_countries", "product_id=?1"},
            {"rivals", "product_id=?1"},
            {"tracked", "product_id=?1"},
            {"tags", "product_id=?1"},
            {"annotations", "product_id=?1"},
            {"drafts", "product_id=?1"},
            {"draft_versions", "product_id=?1"},
            {"keyword_tags", "tag_id IN (SELECT id FROM tags WHERE product_id=?1)"},
        };
        Undo undo;
        // Every snapshot has to be taken before the delete below. The keyword_tags condition also
        // reads the tags table, so it finds its rows only while the product's tags still exist.
        for (const auto& [table, condition] : snapshots)
            TRY(snapshot_rows(w, undo, table, condition, product_id));
        TRY(w.run("DELETE FROM products WHERE id=?1", product_id));
        return log_undo(w, undo, fmt::format("Deleted {}", *name), "you");
    });
}

// Puts a store app on a product, in the Play or the iOS column according to the app's store, and
// makes the product kind 'app' whatever it was before.
DbResult<void> link_product_app(Db& db, std::int64_t product_id, std::int64_t app_id) {
    return write_transaction(db, [&](WriteTx& w) -> DbResult<void> {
        auto app = TRY(app_by_id(w, app_id));
        const bool play = app.store == core::Store::play;
        auto [short_name, rest] = short_app_name(app.name);
        // Read before the update below, which sets kind to 'app' and would hide what the product
        // used to be.
        auto kind =
            TRY(w.query_optional<std::string>("SELECT kind FROM products WHERE id=?1", product_id));
        if (!kind)
            return std::unexpected(DbError::not_found());
        TRY(w.run(play ? "UPDATE products SET play_app=?2, kind='app' WHERE id=?1"
                       : "UPDATE products SET ios_app=?2, kind='app' WHERE id=?1",
                  product_id, app_id));
        // A product that was not yet an app takes its name and tagline from the store name, split
        // by short_app_name. One that already was an app, for example when its second store is
        // linked, keeps the name it has.
        if (*kind != "app") {
            TRY(w.run("UPDATE products SET name=?2, tagline=?3 WHERE id=?1", product_id, short_name,
                      rest));
        }
        return watch_app(w, app_id, w.clock().now_secs());
    });
}

// The ios_app condition keeps a product from losing its only app: without an iOS app the update
// matches no row and the Play link stays.
DbResult<void> unlink_play_app(Db& db, std::int64_t product_id) {
    return write_transaction(db, [&](WriteTx& w) -> DbResult<void> {
        return done(w.run("UPDATE products SET play_app=NULL WHERE id=?1 AND ios_app IS NOT NULL",
                          product_id));
    });
}

// Changes ideas only. The kind test in the WHERE clause leaves an app or an already unreleased
// product as it is.
DbResult<void> idea_to_unreleased(Db& db, std::int64_t product_id) {
    return write_transaction(db, [&](WriteTx& w) -> DbResult<void> {
        return done(
            w.run("UPDATE products SET kind='unreleased' WHERE id=?1 AND kind='idea'", product_id));
    });
}

DbResult<void> add_countries_to_product(Db& db, std::int64_t product_id,
                                        std::span<const core::CountryCode> countries) {
    return write_transaction(db, [&](WriteTx& w) -> DbResult<void> {
        TRY(require_row(w, "products", product_id));
        return add_product_countries(w, product_id, countries);
    });
}

// Removes one country from a product together with the product's tracked keywords there. The
// queries rows themselves stay, and so do other products' tracked rows for the same queries.
DbResult<std::int64_t> remove_product_country(Db& db, std::int64_t product_id,
                                              core::CountryCode country) {
    return write_transaction(db, [&](WriteTx& w) -> DbResult<std::int64_t> {
        auto count = w.query_one<std::int64_t>(
            "SELECT count(*) FROM product_countries WHERE product_id=?1", product_id);
        if (!count)
            return count;
        // With a count of 1 the removal is refused, so a product keeps at least one country. This
        // is tested before looking whether the given country is among them.
        if (*count < 2)
            return std::unexpected(DbError::invalid("Keep at least one country."));
        const core::Country* found = core::country_by_code(country);
        const std::string code = country.str();
        auto has = TRY(w.query_optional<std::int64_t>(
            "SELECT 1 FROM product_countries WHERE product_id=?1 AND country=?2", product_id,
            code));
        if (!has)
            return std::unexpected(DbError::not_found());

        // Selects the same rows as the DELETE on tracked further down. The two conditions must
        // change together, or the undo would restore a different set of rows than was deleted.
        static constexpr std::string_view tracked_in =
            "product_id=?1 AND query_id IN (SELECT id FROM queries WHERE country=?2)";
        Undo undo;
        TRY(snapshot_rows(w, undo, "product_countries", "product_id=?1 AND country=?2", product_id,
                          code));
        TRY(snapshot_rows(w, undo, "tracked", tracked_in, product_id, code));
        TRY(
            w.run("DELETE FROM tracked WHERE product_id=?1 AND query_id IN "
                  "(SELECT id FROM queries WHERE country=?2)",
                  product_id, code));
        TRY(w.run("DELETE FROM product_countries WHERE product_id=?1 AND country=?2", product_id,
                  code));
        return log_undo(w, undo, fmt::format("Removed {}", found->name), "you");
    });
}

// Logs an addition so that undoing it removes the product: the Undo holds an id to remove, where
// the deletions above hold rows to put back. The name comes from the stored product, so it is the
// trimmed one.
DbResult<std::int64_t> log_product_added(Db& db, std::int64_t product_id, std::string_view author) {
    auto product = TRY(get_product(db, product_id));
    return write_transaction(db, [&](WriteTx& w) -> DbResult<std::int64_t> {
        Undo undo;
        undo_remove_ids(undo, "products", {product_id});
        return log_undo(w, undo, fmt::format("Added {}", product.name), author);
    });
}

}  // namespace velmora::db
