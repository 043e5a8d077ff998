/*
 * Keeps a product's tags and their links to keywords. Callers name tracked rows, but a link joins
 * a tag to a keyword, so each tracked id is first resolved through its query. The helpers ending
 * in `_in` work inside a transaction someone else opened, which lets `apply_keyword_tags` combine
 * them with an undo entry in one write. Merging, deleting and applying a tag take their snapshots
 * before changing the rows, because the undo is built from what is still there.
 */
#include "velmora/db/keywords/tags.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "foundation/required_row.hpp"
#include "foundation/row_records.hpp"
#include "velmora/core/text/text.hpp"
#include "velmora/db/foundation/row_ids.hpp"
#include "velmora/db/foundation/undo.hpp"

namespace velmora::db {

namespace {

// The rule of the `name` column's NOCASE collation: only A to Z fold.
bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // In ASCII a capital plus 32 is its small letter: 'A' is 65 and 'a' 97. Other bytes pass
        // unchanged, so "É" and "é" stay different names.
        auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
        if (fold(a[i]) != fold(b[i]))
            return false;
    }
    return true;
}

// Trims first, so a name of spaces counts as empty. The length is in Unicode scalars, not bytes:
// 40 two-byte letters still pass.
DbResult<std::string> checked_tag_name(std::string_view name) {
    const auto trimmed = core::trim_white_space(name);
    const auto length = core::scalar_count(trimmed);
    if (length == 0 || length > 40)
        return std::unexpected(DbError::invalid("A tag has 1 to 40 characters."));
    return std::string{trimmed};
}

// Returns the id of an existing tag of that name instead of failing, so adding twice gives the
// same tag. The column's collation makes "Brand" find "brand", and the first spelling is kept.
DbResult<std::int64_t> add_tag_in(WriteTx& w, std::int64_t product, const std::string& name) {
    TRY(require_row(w, "products", product));
    auto existing = TRY(w.query_optional<std::int64_t>(
        "SELECT id FROM tags WHERE product_id=?1 AND name=?2", product, name));
    if (existing)
        return *existing;
    auto row_id = new_row_id(w, "tags");
    if (!row_id)
        return row_id;
    TRY(w.run("INSERT INTO tags (id,product_id,name) VALUES (?1,?2,?3)", *row_id, product, name));
    return *row_id;
}

// An id with no tracked row changes nothing: the insert selects no rows, and the delete compares
// with NULL. As the link is to the keyword, tagging it through one country also tags it in the
// product's other countries.
DbResult<void> set_keyword_tag_in(WriteTx& w, std::int64_t tag,
                                  std::span<const std::int64_t> tracked_ids, bool on) {
    TRY(require_row(w, "tags", tag));
    for (const auto id : tracked_ids) {
        TRY(on ? w.run("INSERT OR IGNORE INTO keyword_tags SELECT ?1,q.keyword_id FROM "
                       "tracked t JOIN queries q "
                       "ON q.id=t.query_id WHERE t.id=?2",
                       tag, id)
               : w.run("DELETE FROM keyword_tags WHERE tag_id=?1 AND keyword_id=(SELECT "
                       "q.keyword_id FROM "
                       "tracked t JOIN queries q ON q.id=t.query_id WHERE t.id=?2)",
                       tag, id));
    }
    return {};
}

}  // namespace

DbResult<std::int64_t> add_tag(Db& db, std::int64_t product, std::string_view name) {
    auto checked = TRY(checked_tag_name(name));
    return write_transaction(db, [&](WriteTx& w) { return add_tag_in(w, product, checked); });
}

DbResult<void> set_keyword_tag(Db& db, std::int64_t tag, std::span<const std::int64_t> tracked_ids,
                               bool on) {
    return write_transaction(
        db, [&](WriteTx& w) { return set_keyword_tag_in(w, tag, tracked_ids, on); });
}

// Counts the linked keywords this product still tracks, each once however many countries or
// platforms it is tracked in. Links of untracked keywords stay stored but are not counted. It
// takes a plain connection so that a write transaction can use it too.
DbResult<std::vector<Tag>> tags_with_counts(Connection& conn, std::int64_t product) {
    auto rows = TRY(conn.query_all<std::int64_t, std::string, std::int64_t>(
        "SELECT t.id,t.name,(SELECT count(*) FROM keyword_tags kt WHERE kt.tag_id=t.id AND EXISTS "
        "(SELECT 1 FROM "
        "tracked tr JOIN queries q ON q.id=tr.query_id WHERE tr.product_id=t.product_id AND "
        "q.keyword_id=kt.keyword_id)) FROM tags t WHERE t.product_id=?1 ORDER BY t.name",
        product));
    return row_records<Tag>(std::move(rows));
}

DbResult<std::vector<Tag>> product_tags(Db& db, std::int64_t product) {
    auto reader = read_connection(db);
    return tags_with_counts(*reader, product);
}

DbResult<void> rename_tag(Db& db, std::int64_t tag, std::string_view name) {
    return write_transaction(db, [&](WriteTx& w) -> DbResult<void> {
        auto row = TRY(w.query_optional<std::int64_t, std::string>(
            "SELECT product_id,name FROM tags WHERE id=?1", tag));
        if (!row)
            return std::unexpected(DbError::not_found());
        const auto& [product, old_name] = *row;
        const std::string wanted{core::trim_white_space(name)};
        if (wanted.empty())
            return std::unexpected(DbError::invalid("Give it a name."));
        // Leaving out the tag itself lets a change of case alone, "brand" to "Brand", go through
        // as a rename and not as a merge into itself.
        auto target = TRY(w.query_optional<std::int64_t>(
            "SELECT id FROM tags WHERE product_id=?1 AND name=?2 AND id<>?3", product, wanted,
            tag));
        // The name is free, so this is a plain update and no undo entry is logged.
        if (!target) {
            TRY(w.run("UPDATE tags SET name=?2 WHERE id=?1", tag, wanted));
            return {};
        }
        Undo undo;
        TRY(snapshot_rows(w, undo, "tags", "id=?1", tag));
        TRY(snapshot_rows(w, undo, "keyword_tags", "tag_id=?1", tag));
        // The name is taken: the links move to the other tag, and a keyword that has both tags is
        // passed over. This has to run before the delete, as it reads the old tag's links.
        TRY(
            w.run("INSERT OR IGNORE INTO keyword_tags SELECT ?1,keyword_id FROM "
                  "keyword_tags WHERE tag_id=?2",
                  *target, tag));
        TRY(w.run("DELETE FROM tags WHERE id=?1", tag));
        TRY(log_undo(w, undo, fmt::format("Merged the tag {}", old_name), "you"));
        return {};
    });
}

// Returns the id of the undo entry, not of the tag.
DbResult<std::int64_t> delete_tag(Db& db, std::int64_t tag) {
    return write_transaction(db, [&](WriteTx& w) -> DbResult<std::int64_t> {
        auto name = TRY(w.query_optional<std::string>("SELECT name FROM tags WHERE id=?1", tag));
        if (!name)
            return std::unexpected(DbError::not_found());
        Undo undo;
        TRY(snapshot_rows(w, undo, "tags", "id=?1", tag));
        TRY(snapshot_rows(w, undo, "keyword_tags", "tag_id=?1", tag));
        TRY(w.run("DELETE FROM tags WHERE id=?1", tag));
        return log_undo(w, undo, fmt::format("Deleted the tag {}", *name), "you");
    });
}

DbResult<std::int64_t> apply_keyword_tags(Db& db, std::int64_t product, std::string_view name,
                                          std::span<const std::int64_t> tracked_ids, bool on,
                                          std::string_view by) {
    const std::string trimmed{core::trim_white_space(name)};
    // The lookup, the tag (when it is new), the undo entry and the change land together or not at
    // all: a tag of the same name made by another write in between is found here, never taken
    // for our own new tag (whose undo would delete it).
    return write_transaction(db, [&](WriteTx& w) -> DbResult<std::int64_t> {
        std::optional<std::int64_t> existing;
        auto tags = TRY(tags_with_counts(w, product));
        for (const auto& tag : tags) {
            if (same_name(tag.name, trimmed)) {
                existing = tag.id;
                break;
            }
        }
        // Taking off a tag that does not exist is an error; adding one creates it.
        if (!existing && !on)
            return std::unexpected(DbError::not_found());
        std::string new_name;
        // The length rule is applied to new names only; an existing tag was matched by its stored
        // name.
        if (!existing) {
            auto checked = TRY(checked_tag_name(name));
            new_name = std::move(checked);
        }
        Undo undo;
        std::int64_t tag = 0;
        if (existing) {
            tag = *existing;
            // Undo first clears the tag's links and then puts back the snapshot. With links to
            // keywords 4 and 9 and 12 newly added, undo removes the three and restores 4 and 9.
            // The snapshot must come before the change below.
            undo.remove.push_back(UndoRemove{"keyword_tags", "tag_id", {tag}});
            TRY(snapshot_rows(w, undo, "keyword_tags", "tag_id=?1", tag));
        } else {
            auto created = TRY(add_tag_in(w, product, new_name));
            tag = created;
            undo_remove_ids(undo, "tags", {tag});
        }
        auto entry = TRY(log_undo(
            w, undo, fmt::format("{} the tag {}", on ? "Added" : "Took off", trimmed), by));
        TRY(set_keyword_tag_in(w, tag, tracked_ids, on));
        return entry;
    });
}

}  // namespace velmora::db
