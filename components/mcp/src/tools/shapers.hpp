#pragma once

#include <nlohmann/json.hpp>

namespace velmora::mcp {

// The popularity value when the engine knows it (state "known"), else null.
nlohmann::json known_popularity(const nlohmann::json& popularity);
// One entry of a search's top apps: rank, name, developer, rating, ratings, keyword_in_name.
nlohmann::json top_app_row(const nlohmann::json& entry);
// The first `n` entries of a `top` list, each a top_app_row.
nlohmann::json top_apps(const nlohmann::json& top, std::size_t n);
// "not in the results", the rank, or "not checked".
nlohmann::json rank_text(const nlohmann::json& rank);

}  // namespace velmora::mcp
