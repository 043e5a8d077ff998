#pragma once

#include <sqlite3.h>

#include <cstddef>

#include "velmora/db/foundation/connection.hpp"

namespace velmora::db {

// Whether the connection takes a LIKE pattern of that many bytes: SQLite refuses a longer one
// ("LIKE or GLOB pattern too complex"), so a search whose pattern would be longer matches
// nothing instead of failing.
inline bool like_pattern_fits(const Connection& conn, std::size_t bytes) {
    const int limit = sqlite3_limit(conn.handle(), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1);
    return bytes <= static_cast<std::size_t>(limit);
}

}  // namespace velmora::db
