#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/db/foundation/connection.hpp"
#include "velmora/db/foundation/db.hpp"
#include "velmora/db/foundation/db_error.hpp"

namespace velmora::db {

// Rows to put back into one table. Each row is a JSON object with every column of the row as it
// was (keys in ascending byte order, which nlohmann::json keeps by itself), or a partial row: its
// id and only the columns to put back into that row while it exists.
struct UndoRestore {
    std::string table;
    std::vector<nlohmann::json> rows;
    friend bool operator==(const UndoRestore&, const UndoRestore&) = default;
};

// Rows to delete from one table: those whose `column` equals one of `values`.
struct UndoRemove {
    std::string table;
    std::string column;
    std::vector<std::int64_t> values;
    friend bool operator==(const UndoRemove&, const UndoRemove&) = default;
};

// What undoing one logged change does: first the removals, then the restores, each in order.
// A new `Undo` is empty. Build it with `snapshot_rows` (rows about to be deleted or changed),
// `undo_remove_ids` (rows being added), or by appending to `remove` directly for a column other
// than "id".
struct Undo {
    std::vector<UndoRestore> restore;
    std::vector<UndoRemove> remove;
    friend bool operator==(const Undo&, const Undo&) = default;
};

// One entry that can still be applied, as `undo_list` gives it.
struct UndoEntry {
    std::int64_t id = 0;
    std::int64_t at = 0;
    std::string label;
    std::string by;
    friend bool operator==(const UndoEntry&, const UndoEntry&) = default;
};

// The stored JSON form: {"restore":[[table,[row,...]],...],"remove":[[table,column,[id,...]],...]}
// written compactly. Fails with Json only for a value that cannot be written.
DbResult<std::string> undo_json(const Undo& undo);

// Reads the stored JSON form: an object with the keys "restore" and "remove" exactly once each
// (other keys are passed over) and nothing but white space after it. Anything else is Json.
DbResult<Undo> parse_undo(std::string_view text);

namespace detail {
DbResult<Statement> prepare_snapshot(Connection& conn, std::string_view table,
                                     std::string_view condition);
DbResult<void> collect_snapshot(Statement& select, Undo& undo, std::string_view table);
}  // namespace detail

// Takes the rows of `table` that match `condition` into `undo` as one restore entry (nothing when
// no row matches). Runs on the writer inside the caller's write transaction, before the caller
// changes the rows. `table` must be one of the schema's tables. `condition` is fixed SQL text
// written by the caller with placeholders ?1, ?2, ... for every value, which are bound from
// `args` and never spliced into the text:
//
//     snapshot_rows(w, undo, "annotations", "id=?1", note_id);
//     snapshot_rows(w, undo, "tracked", "product_id=?1 AND query_id IN "
//                   "(SELECT id FROM queries WHERE country=?2)", product_id, country);
//     // a list of ids as one bound JSON text:
//     snapshot_rows(w, undo, "tracked", "id IN (SELECT value FROM json_each(?1))", ids_json);
//
// Values: NULL, BLOB and infinite REAL become null; INTEGER, finite REAL and TEXT stay what they
// are. A text that is not UTF-8 or a failing select is Sql.
template <class... Args>
DbResult<void> snapshot_rows(Connection& conn, Undo& undo, std::string_view table,
                             std::string_view condition, const Args&... args) {
    auto select = TRY(detail::prepare_snapshot(conn, table, condition));
    if (auto bound = select.bind_all(args...); !bound) {
        return bound;
    }
    return detail::collect_snapshot(select, undo, table);
}

// Records rows being added: appends the remove entry (table, "id", ids) unless `ids` is empty.
void undo_remove_ids(Undo& undo, std::string_view table, std::vector<std::int64_t> ids);

// Stores `undo` in the log with a label for the user and its author ("you" or an AI client's
// name); returns the new entry's id. Runs on the writer inside the caller's write transaction.
// First deletes every entry more than 30 days old (used or not). Writes an entry even when
// `undo` is empty.
DbResult<std::int64_t> log_undo(WriteTx& conn, const Undo& undo, std::string_view label,
                                std::string_view author);

// The entries not yet applied, newest first, at most 50.
DbResult<std::vector<UndoEntry>> undo_list(Db& db);

// Applies entry `id` once, in a write transaction of its own: marks it used, runs its removals,
// then its restores (each whole row inserted, or every column of a row it collides with on any
// key overwritten; a partial row, one lacking a NOT NULL column without a default, only updates
// its columns in the row with its id, and changes nothing when that row is gone). Fails with
// NotFound when there is no such entry or it was applied before; with Json when its text does not
// read; with Sql when it names a table or column the schema does not have (before any statement
// runs) or a statement fails; and with NotFound, changing nothing, when a whole row it would put
// back finds its id taken by a different row (see undo.cpp). On any failure nothing changes and the
// entry stays offered.
DbResult<void> apply_undo(Db& db, std::int64_t id);

}  // namespace velmora::db
