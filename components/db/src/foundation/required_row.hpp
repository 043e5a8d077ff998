#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string_view>

#include "velmora/db/foundation/connection.hpp"
#include "velmora/db/foundation/db_error.hpp"

namespace velmora::db {

// NotFound unless `table` holds a row of that id: the check before a write that refers to a row
// the caller named, so that an id naming nothing is told as such and not as SQLite's refusal.
inline DbResult<void> require_row(Connection& conn, std::string_view table, std::int64_t id) {
    auto found = TRY(
        conn.query_optional<std::int64_t>(fmt::format("SELECT 1 FROM {} WHERE id=?1", table), id));
    if (!found)
        return std::unexpected(DbError::not_found());
    return {};
}

}  // namespace velmora::db
