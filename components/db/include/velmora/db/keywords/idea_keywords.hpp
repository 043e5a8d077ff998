#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/core/stores/country_code.hpp"
#include "velmora/db/foundation/db.hpp"
#include "velmora/db/foundation/db_error.hpp"
#include "velmora/db/keywords/rank_state.hpp"
#include "velmora/db/library/library.hpp"
#include "velmora/db/library/store_apps.hpp"

namespace velmora::db {

// One keyword an idea tracks in a country, with what judges it.
struct IdeaRow {
    std::int64_t tracked_id = 0;
    std::int64_t query_id = 0;
    std::string text;
    Popularity popularity;
    std::optional<std::int64_t> difficulty;
    std::optional<std::int64_t> total;
    // The median rating count of the first ten results (a missing count is 0).
    std::optional<std::int64_t> median;
    std::vector<StoreApp> top;  // the first five results
    bool checking = false;
};

// An app that keeps turning up in the first ten results of the idea's keywords.
struct MetApp {
    StoreApp app;
    std::optional<std::int64_t> ratings;
    std::int64_t keywords = 0;
};

struct Idea {
    Product product;
    std::vector<IdeaRow> rows;
    std::vector<MetApp> meet;  // at most as many as asked for
};

// How many met apps an idea view keeps unless asked for more.
inline constexpr std::size_t kIdeaMeetDefault = 6;

// The median of rating counts (none counts as 0): the middle value, or the mean of the two middle
// values with the fraction dropped; none for no counts.
std::optional<std::int64_t> median_ratings(std::vector<std::int64_t> counts);

// An idea's tracked keywords in a country with their latest answers, and the (at most `meet`)
// apps that turn up most often in their first ten results. An unknown product is NotFound.
DbResult<Idea> idea_keywords(Db& db, std::int64_t product, core::CountryCode country,
                             std::size_t meet = kIdeaMeetDefault);

}  // namespace velmora::db
