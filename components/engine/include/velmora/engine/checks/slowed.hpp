#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::engine {

// One slowed source: slowed while now is before `until`; `strikes` counts the refusals since
// the source's last successful job.
struct SlowedEntry {
    std::int64_t until = 0;
    std::uint64_t strikes = 0;
    bool operator==(const SlowedEntry&) const = default;
};

// Source name to its entry. An entry stays after `until` has passed until the next success.
using SlowedMap = std::map<std::string, SlowedEntry, std::less<>>;

// The waits of the first, second and every later refusal in a row.
inline constexpr std::int64_t kSlowedBase[3] = {900, 3600, 14400};

// Records one refusal of `source` at `now` in the map and returns the new `until`:
// now + max(retry_after, base by strikes), saturating instead of overflowing.
std::int64_t mark_slowed_entry(SlowedMap& map, std::string_view source, std::int64_t now,
                               std::optional<std::int64_t> retry_after);

// Whether `source` is slowed at `now` (strictly before `until`), and its `until` when it has an
// entry.
struct SlowedState {
    bool slowed = false;
    std::optional<std::int64_t> until;
};
SlowedState slowed_state(const SlowedMap& map, std::string_view source, std::int64_t now);

// How long a worker of a source slowed until `until` waits before it looks again:
// min(max(until - now, 1), 30) seconds.
std::int64_t slowed_wait_secs(std::int64_t until, std::int64_t now);

// The stored form: {"apple_search":[until,strikes],...} without blanks.
std::string slowed_map_text(const SlowedMap& map);
// Reads the stored form; a text that does not read, or members that are not two integers with
// a non-negative second, are left out. Never fails.
SlowedMap parse_slowed_map(std::string_view text);

}  // namespace velmora::engine
