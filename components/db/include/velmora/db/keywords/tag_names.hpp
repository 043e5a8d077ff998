#pragma once

// A product's tags by name only, without the keyword counts that `tags_with_counts` works out:
// what an import needs to find an existing tag before each tag it applies.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "velmora/db/foundation/db.hpp"

namespace velmora::db {

// (id, name) of every tag of the product, ordered by name, on a reader.
DbResult<std::vector<std::pair<std::int64_t, std::string>>> product_tag_names(Db& db,
                                                                              std::int64_t product);

}  // namespace velmora::db
