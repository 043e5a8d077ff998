#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "velmora/db/foundation/db_error.hpp"
#include "velmora/db/results/search_answers.hpp"

namespace velmora::db {

// Reads the `top` text of a `latest` row: a JSON array of [app id, rating count or null, average
// rating or null]. Anything else fails with Json.
DbResult<std::vector<TopEntry>> read_top_list(std::string_view text);
// The same into a list the caller keeps (cleared first), so a loop reuses its storage.
DbResult<void> read_top_list(std::string_view text, std::vector<TopEntry>& entries);

}  // namespace velmora::db
