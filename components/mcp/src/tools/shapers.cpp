/*
 * Cuts JSON from the engine down to the small values that tool answers show. App lists are built
 * row by row, and objects that carry a state are reduced to one plain value. Nothing is kept
 * between calls and no error is returned: a state that is not recognised gives null or a fixed
 * text.
 */
#include "shapers.hpp"

#include "velmora/mcp/tools/frame.hpp"

namespace velmora::mcp {

// The state decides, not the presence of a value, so a value that comes with another state is not
// reported.
nlohmann::json known_popularity(const nlohmann::json& popularity) {
    if (member(popularity, "state") == "known") {
        return member(popularity, "value");
    }
    return nullptr;
}

nlohmann::json top_app_row(const nlohmann::json& entry) {
    const auto& app = member(entry, "app");
    return nlohmann::json{
        {"developer", member(app, "developer")}, {"keyword_in_name", member(entry, "inName")},
        {"name", member(app, "name")},           {"rank", member(entry, "rank")},
        {"rating", member(entry, "rating")},     {"ratings", member(entry, "ratings")}};
}

nlohmann::json top_apps(const nlohmann::json& top, std::size_t n) {
    nlohmann::json out = nlohmann::json::array();
    if (top.is_array()) {
        for (const auto& entry : top) {
            // Tested before adding, so an `n` of 0 gives an empty array. Input that is not an
            // array gives the same.
            if (out.size() == n) {
                break;
            }
            out.push_back(top_app_row(entry));
        }
    }
    return out;
}

// The type of the result varies: a ranked entry gives the rank as it came, the other cases give
// text.
nlohmann::json rank_text(const nlohmann::json& rank) {
    const auto& state = member(rank, "state");
    if (state == "not_in_results") {
        return "not in the results";
    }
    if (state == "ranked") {
        return member(rank, "rank");
    }
    return "not checked";
}

}  // namespace velmora::mcp
