#pragma once

#include <nlohmann/json.hpp>
#include <span>
#include <string>

#include "velmora/engine/library/comparison.hpp"
#include "velmora/engine/library/overview.hpp"
#include "velmora/engine/library/rival_side.hpp"

// The JSON forms of the overview of what moved and of the competitor comparison.
namespace velmora::api {

// {trackedId, productId, queryId, text, country, platform, before, now, change, trend}
nlohmann::json keyword_move_json(const db::KeywordMove& move);
// {entered, up, down, gone, leftTop, spread, charts, rivals, from}
nlohmann::json overview_json(const engine::Overview& overview);
// The same overview as JSON text, its move lists written straight from the moves: byte for byte
// `overview_json(overview).dump(-1, ' ', false, invalid)`.
std::string overview_text(
    const engine::Overview& overview,
    nlohmann::json::error_handler_t invalid = nlohmann::json::error_handler_t::strict);
// {app, rivalId, page, play, ratingsMonth, ratingsYear, releases, watchedDays, charts, shared,
// ahead}
nlohmann::json rival_side_json(const engine::RivalSide& side);
// {queryId, text, country, mine, theirs, tracked, popularity, difficulty}
nlohmann::json shared_keyword_json(const engine::SharedKeyword& keyword);

}  // namespace velmora::api
