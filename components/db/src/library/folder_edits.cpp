#include "velmora/db/library/folder_edits.hpp"

#include <nlohmann/json.hpp>
#include <string>

#include "foundation/required_row.hpp"
#include "velmora/core/text/text.hpp"
#include "velmora/db/foundation/row_ids.hpp"
#include "velmora/db/foundation/undo.hpp"
#include "velmora/db/library/library.hpp"

namespace velmora::db {

DbResult<std::int64_t> add_folder(Db& db, std::string_view name) {
    const std::string trimmed(core::trim_white_space(name));
    if (trimmed.empty())
        return std::unexpected(DbError::invalid("Give it a name."));
    return write_transaction(db, [&](WriteTx& w) -> DbResult<std::int64_t> {
        auto position = next_position(w, "folders");
        if (!position)
            return position;
        auto row_id = new_row_id(w, "folders");
        if (!row_id)
            return row_id;
        return w.query_one<std::int64_t>(
            "INSERT INTO folders (id,name,position) VALUES (?3,?1,?2) RETURNING id", trimmed,
            *position, *row_id);
    });
}

DbResult<void> rename_folder(Db& db, std::int64_t folder_id, std::string_view name) {
    const std::string trimmed(core::trim_white_space(name));
    if (trimmed.empty())
        return std::unexpected(DbError::invalid("Give it a name."));
    return write_transaction(db, [&](WriteTx& w) -> DbResult<void> {
        TRY(w.run("UPDATE folders SET name=?2 WHERE id=?1", folder_id, trimmed));
        return {};
    });
}

DbResult<std::int64_t> delete_folder(Db& db, std::int64_t folder_id) {
    return write_transaction(db, [&](WriteTx& w) -> DbResult<std::int64_t> {
        TRY(require_row(w, "folders", folder_id));
        Undo undo;
        TRY(snapshot_rows(w, undo, "folders", "id=?1", folder_id));
        // The products get back their folder only, and only while they exist, so that the undo
        // does not write over later edits of them. The creation stamp is kept as well: it tells a
        // product that was deleted in between from a new one that got its id again.
        auto members = TRY(w.query_all<std::int64_t, std::int64_t>(
            "SELECT id,created_at FROM products WHERE folder_id=?1 ORDER BY id", folder_id));
        if (!members.empty()) {
            UndoRestore products{"products", {}};
            for (const auto& [id, created_at] : members)
                products.rows.push_back(nlohmann::json{
                    {"id", id}, {"created_at", created_at}, {"folder_id", folder_id}});
            undo.restore.push_back(std::move(products));
        }
        TRY(w.run("DELETE FROM folders WHERE id=?1", folder_id));
        return log_undo(w, undo, "Deleted a folder", "you");
    });
}

}  // namespace velmora::db
