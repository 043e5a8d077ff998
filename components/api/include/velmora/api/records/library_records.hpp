#pragma once

#include <nlohmann/json_fwd.hpp>
#include <span>

#include "velmora/db/keywords/search_hits.hpp"
#include "velmora/db/library/library.hpp"

// The JSON forms of the user's library: products with their competitors, folders, and the hits
// of the local search.
namespace velmora::api {

// {id, kind, name, tagline, note, ios, play, folderId, paused, colour, countries, platforms,
// rivals, keywords, createdAt}
nlohmann::json product_json(const db::Product& product);
// {id, productId, name, ios, play}
nlohmann::json rival_json(const db::Rival& rival);
// {products, folders}; each folder {id, name}.
nlohmann::json library_json(const db::Library& library);
// {kind, title, detail, productId, id, app, country, rank}
nlohmann::json search_hit_json(const db::SearchHit& hit);

}  // namespace velmora::api
