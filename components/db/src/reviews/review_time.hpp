#pragma once

// The time of a stored review.

#include <cstdint>
#include <string_view>

namespace velmora::db {

// An RFC 3339 date-time as Unix seconds; 0 when the text is not one.
std::int64_t parse_review_time(std::string_view text);

}  // namespace velmora::db
