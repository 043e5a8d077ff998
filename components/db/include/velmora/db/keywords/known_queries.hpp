#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "velmora/db/foundation/db.hpp"
#include "velmora/db/foundation/db_error.hpp"

namespace velmora::db {

// The given query ids that name a stored query, in the given order, duplicates kept. Reads on a
// reader connection.
DbResult<std::vector<std::int64_t>> known_query_ids(Db& db, std::span<const std::int64_t> ids);

}  // namespace velmora::db
