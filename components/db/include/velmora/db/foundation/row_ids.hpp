#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "velmora/db/foundation/connection.hpp"
#include "velmora/db/foundation/db.hpp"
#include "velmora/db/foundation/db_error.hpp"

namespace velmora::db {

// Ids for new rows of the tables whose rows an undo entry can put back: folders, products,
// rivals, tracked, tags, annotations, drafts and draft_versions.
//
// SQLite alone hands out the highest id of a table again once that row is deleted, so a new row
// could take the id of a deleted row whose deletion can still be undone, and the undo would then
// fail or hit the wrong row. Every storage function that inserts into one of these tables takes
// its id from `new_row_id` instead: above every id the table holds and every id handed out for it
// before. The high-water mark of each table is kept in the settings table under
// "row_id_mark:<table>"; where there is none yet (a database from before the mark), it starts at
// the highest id that a pending undo entry would put back into the table.

// The id for one new row of `table`, on the writer inside the caller's write transaction (the
// mark moves on with it and is rolled back with it). A table not in the list above is
// `DbError::statement`; a table whose ids are used up (the 64-bit range) is Invalid; a failing
// statement is its Sql error.
DbResult<std::int64_t> new_row_id(WriteTx& writer, std::string_view table);

}  // namespace velmora::db
