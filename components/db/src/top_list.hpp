#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "velmora/db/db_error.hpp"

namespace velmora::db {

// One entry of the top list that the result store keeps with a query's latest answer.
struct TopListEntry {
    std::int64_t app_id = 0;
    std::optional<std::uint64_t> ratings;
    std::optional<double> rating;
};

// Reads the `top` text of a `latest` row: a JSON array of [app id, rating count or null, average
// rating or null]. Anything else fails with Json.
DbResult<std::vector<TopListEntry>> read_top_list(std::string_view text);

}  // namespace velmora::db
