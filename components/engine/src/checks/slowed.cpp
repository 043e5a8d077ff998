/*
 * Tracks for each source until when it must rest and how often it has been slowed, and turns that
 * map into JSON text and back. Repeated strikes choose later base waits. Nothing here locks, so
 * callers must guard a shared map themselves.
 */
#include "velmora/engine/checks/slowed.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "velmora/engine/checks/settle.hpp"

namespace velmora::engine {

std::int64_t mark_slowed_entry(SlowedMap& map, std::string_view source, std::int64_t now,
                               std::optional<std::int64_t> retry_after) {
    auto it = map.find(source);
    if (it == map.end())
        it = map.emplace(std::string(source), SlowedEntry{}).first;
    SlowedEntry& entry = it->second;
    // Strikes are read before being raised, so the first slowdown uses entry 0, the second entry 1
    // and later ones entry 2.
    const std::int64_t base = kSlowedBase[std::min<std::uint64_t>(entry.strikes, 2)];
    // The store's own wait can lengthen the pause but not shorten it: with a base of 60, a
    // retry_after of 10 gives 60 and 300 gives 300.
    const std::int64_t wait = std::max(retry_after.value_or(0), base);
    entry.until = add_secs(now, wait);
    // Wrapping to zero would bring back the first base wait.
    if (entry.strikes < UINT64_MAX)
        ++entry.strikes;
    return entry.until;
}

std::int64_t slowed_wait_secs(std::int64_t until, std::int64_t now) {
    // until - now may overflow for extreme values: clamp through add_secs.
    const std::int64_t left = add_secs(until, now == INT64_MIN ? INT64_MAX : -now);
    // An until already past gives 1, one 12 seconds ahead gives 12, and one 500 seconds ahead
    // gives 30, so the caller looks again before a long pause ends.
    return std::min<std::int64_t>(std::max<std::int64_t>(left, 1), 30);
}

std::string slowed_map_text(const SlowedMap& map) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [name, entry] : map)
        out[name] = {entry.until, entry.strikes};
    return out.dump();
}

SlowedMap parse_slowed_map(std::string_view text) {
    SlowedMap map;
    // Parsing without exceptions: broken text gives a value that is no object, and so an empty
    // map.
    auto doc = nlohmann::json::parse(text, nullptr, false);
    if (!doc.is_object())
        return map;
    for (const auto& [name, value] : doc.items()) {
        if (!value.is_array() || value.size() != 2)
            continue;
        const auto& until = value[0];
        const auto& strikes = value[1];
        if (!until.is_number_integer() || !strikes.is_number_integer())
            continue;
        // A larger value would not fit the signed time, so the entry is skipped.
        if (until.is_number_unsigned() && until.get<std::uint64_t>() > INT64_MAX)
            continue;
        if (strikes.is_number_unsigned()) {
            map[name] = {until.get<std::int64_t>(), strikes.get<std::uint64_t>()};
        } else if (strikes.get<std::int64_t>() >= 0) {
            map[name] = {until.get<std::int64_t>(),
                         static_cast<std::uint64_t>(strikes.get<std::int64_t>())};
        }
    }
    return map;
}

}  // namespace velmora::engine
