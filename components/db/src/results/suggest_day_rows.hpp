#pragma once

// The row reader of the statements that answer (day, list text) pairs.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "velmora/db/foundation/db_error.hpp"
#include "velmora/db/foundation/statement.hpp"

namespace velmora::db {

// The next (integer, text) row of a running statement, or nothing at the end; a NULL or a value
// of another type is the Sql error.
DbResult<std::optional<std::pair<std::int64_t, std::string>>> next_suggest_day_row(Statement& rows);

}  // namespace velmora::db
