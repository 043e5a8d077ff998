#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::engine {

// An RFC 3339 date-time ("2026-12-19T04:49:03Z", "...T04:49:03.5+02:00") as Unix seconds
// (a fraction dropped); none for any other text.
std::optional<std::int64_t> parse_rfc3339(std::string_view text);

}  // namespace velmora::engine
