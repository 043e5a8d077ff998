#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/db/keywords/rank_state.hpp"
#include "velmora/db/library/store_apps.hpp"

namespace velmora::db {

// One hit of the global search over the user's own data.
struct SearchHit {
    // "app", "idea", "rival", "keyword", "note" or "review".
    std::string kind;
    std::string title;
    std::string detail;
    std::optional<std::int64_t> product_id;
    // The competitor, query or review the hit stands for.
    std::optional<std::int64_t> id;
    std::optional<StoreApp> app;
    std::optional<std::string> country;
    // Where the product's App Store app stands, for a keyword hit.
    std::optional<RankState> rank;
};

// A hit with a kind, a title and a detail and nothing else; the caller fills the rest.
SearchHit new_search_hit(std::string_view kind, std::string_view title, std::string_view detail);

}  // namespace velmora::db
