#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "velmora/db/foundation/db.hpp"
#include "velmora/db/foundation/db_error.hpp"
#include "velmora/db/keywords/search_hits.hpp"

namespace velmora::db {

// The global search over the user's own data: products and ideas, competitors, tracked keywords
// (and their notes), notes, then reviews of the user's apps; each group gives at most `limit`
// hits, in its own order. A text longer than SQLite takes as a pattern finds only reviews.
DbResult<std::vector<SearchHit>> search_library(Db& db, std::string_view text, std::int64_t limit);

}  // namespace velmora::db
