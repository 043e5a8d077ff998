#pragma once

#include <string_view>

#include "velmora/db/connection.hpp"
#include "velmora/db/db_error.hpp"

namespace velmora::db {

// Writes a consistent, compacted copy of the connection's database (as of the statement's
// start) to `target` with "VACUUM INTO". Works on a read-only connection. A target that exists
// and is not empty is refused by SQLite (`DbError` Sql).
DbResult<void> vacuum_into(Connection& conn, std::string_view target);

}  // namespace velmora::db
