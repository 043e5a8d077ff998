#pragma once

// The row reader of the folder queries, tied to their column order.

#include "velmora/db/foundation/db_error.hpp"
#include "velmora/db/foundation/statement.hpp"
#include "velmora/db/library/library.hpp"

namespace velmora::db {

// Maps a folder row (id, name).
DbResult<Folder> read_folder_row(const Statement& row);

}  // namespace velmora::db
