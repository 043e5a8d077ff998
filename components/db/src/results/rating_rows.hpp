#pragma once

// Reading the ratings rows: the average column and the stored star counts.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "velmora/db/foundation/db_error.hpp"
#include "velmora/db/foundation/statement.hpp"

namespace velmora::db {

// A column read as an optional float: NULL none, INTEGER widened, REAL as is; else Sql.
DbResult<std::optional<double>> column_opt_f64(Statement& row, int column);

// The five star counts of a `stars` text: exactly five non-negative integers.
DbResult<std::array<std::uint64_t, 5>> parse_star_counts(std::string_view text);

}  // namespace velmora::db
