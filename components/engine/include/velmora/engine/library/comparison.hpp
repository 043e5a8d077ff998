#pragma once

// The product's own app beside each competitor in one country, and the keywords where a
// competitor ranks or which the product tracks, with both apps' ranks. Reads storage only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velmora/core/stores/store.hpp"
#include "velmora/db/keywords/rank_state.hpp"
#include "velmora/db/library/library.hpp"
#include "velmora/engine/host/api_error.hpp"
#include "velmora/engine/library/rival_side.hpp"

namespace velmora::engine {

class Engine;

struct SharedKeyword {
    std::int64_t query_id = 0;
    std::string text;
    std::string country;
    std::int64_t mine = 0;    // 0: not in the newest answer
    std::int64_t theirs = 0;  // 0: not in the newest answer
    bool tracked = false;
    db::Popularity popularity;
    std::optional<std::int64_t> difficulty;
};

// The own side, then one per competitor in the product's order; sides without any app are left
// out. An unknown product is NOT_FOUND.
ApiResult<std::vector<RivalSide>> rival_sides(Engine& engine, std::int64_t product,
                                              const std::string& country, core::Platform platform);

// One side: `rival` is the competitor's id, none for the product's own side. None when the
// side has neither an App Store nor a Google Play app.
ApiResult<std::optional<RivalSide>> rival_side_stats(Engine& engine, const db::Product& product,
                                                     std::optional<std::int64_t> rival,
                                                     const std::optional<db::StoreApp>& ios,
                                                     const std::optional<db::StoreApp>& play,
                                                     const std::string& country,
                                                     core::Platform platform);

// The keywords of the country (or of each of the product's countries) where the second app
// ranks or the product tracks them, by the second app's rank (unranked last), then by text.
// Apps whose store keys are not App Store ids give an empty list.
ApiResult<std::vector<SharedKeyword>> shared_keywords(Engine& engine, std::int64_t product,
                                                      const db::StoreApp& mine,
                                                      const db::StoreApp& theirs,
                                                      const std::optional<std::string>& country,
                                                      core::Platform platform);

// The yearly rate of new ratings from the first and last day of a window and their smallest and
// largest counts: none when the days are less than 7 apart.
std::optional<std::int64_t> ratings_per_year(std::int64_t first_day, std::int64_t last_day,
                                             std::int64_t min_count, std::int64_t max_count);

}  // namespace velmora::engine
