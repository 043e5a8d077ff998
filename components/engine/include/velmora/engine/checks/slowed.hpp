#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/engine/host/slowed_map.hpp"

namespace velmora::engine {

// The waits of the first, second and every later refusal in a row.
inline constexpr std::int64_t kSlowedBase[3] = {900, 3600, 14400};

// Records one refusal of `source` at `now` in the map and returns the new `until`:
// now + max(retry_after, base by strikes), saturating instead of overflowing.
std::int64_t mark_slowed_entry(SlowedMap& map, std::string_view source, std::int64_t now,
                               std::optional<std::int64_t> retry_after);

// How long a worker of a source slowed until `until` waits before it looks again:
// min(max(until - now, 1), 30) seconds.
std::int64_t slowed_wait_secs(std::int64_t until, std::int64_t now);

// The stored form: {"apple_search":[until,strikes],...} without blanks.
std::string slowed_map_text(const SlowedMap& map);
// Reads the stored form; a text that does not read, or members that are not two integers with
// a non-negative second, are left out. Never fails.
SlowedMap parse_slowed_map(std::string_view text);

}  // namespace velmora::engine
