#pragma once

// The row reader of the keyword history export, tied to its column order.

#include <array>
#include <string>

#include "velmora/db/foundation/db_error.hpp"
#include "velmora/db/foundation/statement.hpp"

namespace velmora::db {

// The eight cells of one row of the history query (product name, keyword text, country code,
// platform, day, total, difficulty, rank, watched-since day), before csv_cell.
DbResult<std::array<std::string, 8>> history_csv_row(const Statement& row);

}  // namespace velmora::db
