#pragma once

// The row reader of the reach statements, tied to their column order.

#include <optional>

#include "velmora/db/foundation/db_error.hpp"
#include "velmora/db/foundation/statement.hpp"
#include "velmora/db/results/reach.hpp"

namespace velmora::db {

// The next (day, letters, place) row of a running statement, or nothing at the end.
DbResult<std::optional<ReachRow>> next_reach_row(Statement& rows);

}  // namespace velmora::db
