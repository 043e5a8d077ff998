#pragma once

#include <string>

#include "velmora/db/foundation/db_error.hpp"

// File steps that storage takes around its database files (safety copies, restores), each made
// durable before the next one relies on it. Failures are `DbError` Io.
namespace velmora::db {

// Whether something (a file, a folder, a link) is at `path`.
bool present(const std::string& path);

// Removes `path` when something is there.
DbResult<void> remove_if_present(const std::string& path);

// Syncs the file at `path` to disk.
DbResult<void> sync_file(const std::string& path);

// Makes a rename or removal inside the folder of `file` durable. A file system that cannot sync
// a folder (EINVAL, ENOTSUP) is not a failure.
DbResult<void> sync_folder_of(const std::string& file);

// Copies `from` to `to` (replacing it) and syncs the copy.
DbResult<void> copy_durably(const std::string& from, const std::string& to);

// Renames `from` to `to` (replacing it) and syncs the folder.
DbResult<void> rename_durably(const std::string& from, const std::string& to);

}  // namespace velmora::db
