#pragma once

#include <nlohmann/json_fwd.hpp>

#include "velmora/db/keywords/idea_keywords.hpp"

// The JSON form of an idea's view of its keywords in one country.
namespace velmora::api {

// {product, rows, meet}; each row {trackedId, queryId, text, popularity, difficulty, total,
// median, top, checking}; each met app {app, ratings, keywords}.
nlohmann::json idea_json(const db::Idea& idea);

}  // namespace velmora::api
