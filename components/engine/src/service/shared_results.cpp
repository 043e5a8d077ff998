/*
 * Reads app ids out of a pool answer's "apps" array, tolerating malformed input: a wrong shape
 * gives an empty list and a wrong entry is left out.
 */
#include "velmora/engine/service/shared_results.hpp"

#include <nlohmann/json.hpp>

namespace velmora::engine {

using nlohmann::json;

namespace {

// JSON numbers may be held as signed or unsigned, so both are tried. Negative numbers, fractions
// and strings give nothing.
std::optional<std::uint64_t> non_negative(const json& value) {
    if (value.is_number_unsigned()) {
        return value.get<std::uint64_t>();
    }
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
        return static_cast<std::uint64_t>(value.get<std::int64_t>());
    }
    return std::nullopt;
}

// The returned pointer refers into `result` and must not outlive it.
const json* apps_of(const json& result) {
    if (!result.is_object()) {
        return nullptr;
    }
    const auto it = result.find("apps");
    return it != result.end() && it->is_array() ? &*it : nullptr;
}

}  // namespace

std::vector<std::string> pool_apps_from_json(const json& result) {
    std::vector<std::string> out;
    const json* apps = apps_of(result);
    if (apps == nullptr) {
        return out;
    }
    // The limit counts places in the array, not accepted ids: a bad entry uses up its place, and
    // no later id moves up to fill it.
    for (std::size_t i = 0; i < apps->size() && i < kSharedLeadingApps; ++i) {
        if (const auto id = non_negative((*apps)[i])) {
            out.push_back(std::to_string(*id));
        }
    }
    return out;
}

// Takes the whole array, without the limit on leading places: [5, "x", -1, 7] gives 5 and 7.
std::vector<std::uint64_t> shared_ids(const json& result) {
    std::vector<std::uint64_t> out;
    if (const json* apps = apps_of(result)) {
        for (const auto& entry : *apps) {
            if (const auto id = non_negative(entry)) {
                out.push_back(*id);
            }
        }
    }
    return out;
}

}  // namespace velmora::engine
