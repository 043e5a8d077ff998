#pragma once

#include <cstdint>
#include <string_view>

#include "velmora/db/foundation/db.hpp"
#include "velmora/db/foundation/db_error.hpp"

namespace velmora::db {

// Adds a folder (name trimmed) after the last one. "Give it a name." when empty.
DbResult<std::int64_t> add_folder(Db& db, std::string_view name);

// Renames a folder (trimmed). "Give it a name." when empty; an unknown id changes nothing.
DbResult<void> rename_folder(Db& db, std::int64_t folder_id, std::string_view name);

// Deletes a folder; its products stay, without a folder. Answers the id of the undo entry
// ("Deleted a folder"), which puts the folder back and its products back into it. No such
// folder: NotFound, and nothing logged.
DbResult<std::int64_t> delete_folder(Db& db, std::int64_t folder_id);

}  // namespace velmora::db
