#pragma once

// The row reader of the stored result lists, tied to their column order.

#include <cstdint>
#include <optional>

#include "velmora/db/foundation/db_error.hpp"
#include "velmora/db/foundation/statement.hpp"
#include "velmora/db/results/id_list.hpp"

namespace velmora::db {

// One row of "SELECT at,apps FROM result_lists WHERE query_id=?1 ORDER BY at";
// a statement that also selects `total` as its third column fills `total`.
struct ResultListRow {
    std::int64_t at = 0;
    IdList apps;
    std::optional<std::int64_t> total;
};

// The next row of a running result-list statement, or nothing at the end. A
// column of another type ends the rows with the SQLite type error.
DbResult<std::optional<ResultListRow>> next_result_list_row(Statement& rows);

}  // namespace velmora::db
