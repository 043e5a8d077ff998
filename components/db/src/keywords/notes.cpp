/*
 * Adds, edits and deletes rows of annotations, each in one write transaction, so that a change and
 * the undo entry logged with it succeed or fail together. Adding logs undo only when the author is
 * not "you", and deleting logs it under "you". Editing overwrites day and text without an undo
 * entry.
 */
#include "velmora/db/keywords/notes.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "foundation/required_row.hpp"
#include "velmora/core/text/text.hpp"
#include "velmora/db/foundation/row_ids.hpp"
#include "velmora/db/foundation/undo.hpp"

namespace velmora::db {

DbResult<std::int64_t> add_note(Db& db, std::int64_t product, std::optional<std::int64_t> keyword,
                                std::int64_t day, std::string_view text, std::string_view by) {
    const std::string trimmed{core::trim_white_space(text)};
    if (trimmed.empty())
        return std::unexpected(DbError::invalid("Write something first."));
    return write_transaction(db, [&](WriteTx& w) -> DbResult<std::int64_t> {
        TRY(require_row(w, "products", product));
        if (keyword)
            TRY(require_row(w, "keywords", *keyword));
        // The id is chosen before the insert and bound as ?6: last among the arguments, though
        // first in the column list.
        auto row_id = new_row_id(w, "annotations");
        if (!row_id)
            return row_id;
        auto id = w.query_one<std::int64_t>(
            "INSERT INTO annotations (id,product_id,keyword_id,day,text,by) VALUES "
            "(?6,?1,?2,?3,?4,?5) RETURNING id",
            product, keyword, day, trimmed, by, *row_id);
        if (!id)
            return id;
        if (by != "you") {
            Undo undo;
            undo_remove_ids(undo, "annotations", {*id});
            TRY(log_undo(w, undo, "Added a note", by));
        }
        return id;
    });
}

DbResult<void> edit_note(Db& db, std::int64_t note, std::int64_t day, std::string_view text) {
    return write_transaction(db, [&](WriteTx& w) -> DbResult<void> {
        TRY(w.run("UPDATE annotations SET day=?2,text=?3 WHERE id=?1", note, day,
                  core::trim_white_space(text)));
        return {};
    });
}

DbResult<std::int64_t> delete_note(Db& db, std::int64_t note) {
    return write_transaction(db, [&](WriteTx& w) -> DbResult<std::int64_t> {
        Undo undo;
        // The snapshot must precede the delete, since afterwards no row would match "id=?1" to be
        // kept for undo.
        TRY(snapshot_rows(w, undo, "annotations", "id=?1", note));
        TRY(w.run("DELETE FROM annotations WHERE id=?1", note));
        // The number returned is the result of log_undo, not the note's id.
        return log_undo(w, undo, "Deleted a note", "you");
    });
}

}  // namespace velmora::db
