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

// Source name to its entry, as the engine keeps it. An entry stays after `until` has passed until
// the next success. The checks mark and clear its entries and store it (checks/slowed.hpp).
using SlowedMap = std::map<std::string, SlowedEntry, std::less<>>;

// Whether `source` is slowed at `now` (strictly before `until`), and its `until` when it has an
// entry.
struct SlowedState {
    bool slowed = false;
    std::optional<std::int64_t> until;
};
SlowedState slowed_state(const SlowedMap& map, std::string_view source, std::int64_t now);

}  // namespace velmora::engine
