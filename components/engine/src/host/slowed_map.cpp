/*
 * Looks a source up by name: it counts as slowed while its until is later than now, and no longer
 * once they are equal.
 */
#include "velmora/engine/host/slowed_map.hpp"

namespace velmora::engine {

SlowedState slowed_state(const SlowedMap& map, std::string_view source, std::int64_t now) {
    auto it = map.find(source);
    if (it == map.end())
        return {};
    return {it->second.until > now, it->second.until};
}

}  // namespace velmora::engine
