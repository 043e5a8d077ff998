#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmora/core/stores/country_code.hpp"
#include "velmora/core/stores/store.hpp"
#include "velmora/db/foundation/db.hpp"
#include "velmora/db/foundation/db_error.hpp"
#include "velmora/db/keywords/rank_state.hpp"
#include "velmora/db/library/store_apps.hpp"

namespace velmora::db {

// One app of a latest answer's top list, scored for how much it adds to the difficulty.
struct TopApp {
    std::int64_t rank = 0;  // 1-based position in the list
    StoreApp app;
    std::optional<double> rating;
    std::optional<std::uint64_t> ratings;
    bool in_name = false;
    double from_ratings = 0;  // 0 to 8
    double from_name = 0;     // 2 when the name holds the keyword
};

// Where the product's App Store app stands for the same keyword in one of its countries.
struct KeywordCountry {
    std::string country;
    RankState rank;
    Popularity popularity;
    std::optional<std::int64_t> difficulty;
};

// Everything one keyword's detail view shows.
struct QueryInfo {
    std::int64_t query_id = 0;
    std::string text;
    std::string country;
    core::Platform platform = core::Platform::iphone;
    std::optional<std::int64_t> checked_at;
    std::optional<std::string> source;
    std::optional<std::int64_t> total;
    std::optional<Difficulty> difficulty;
    Popularity popularity;
    std::vector<TopApp> top;
    std::vector<KeywordCountry> countries;  // empty without a product
    std::optional<std::string> note;
    std::optional<std::int64_t> tracked_id;
};

// The points an app with `ratings` ratings adds to a difficulty: min(log10(n + 1) / 5, 1) x 8.
double ratings_score(std::optional<std::uint64_t> ratings);

// One query's latest answer, its first apps and popularity; with a product also its tracked row,
// note and where the product's app stands in each of its countries. An unknown query or product
// is NotFound.
DbResult<QueryInfo> keyword_detail(Db& db, std::int64_t query, std::optional<std::int64_t> product);

// The popularity of any keyword text in a country.
DbResult<Popularity> keyword_popularity(Db& db, core::CountryCode country, std::string_view text);

// Sets the note of a tracked row (trimmed). An author other than "you" logs an undo entry that
// restores the old note. No row: NotFound.
DbResult<void> set_keyword_note(Db& db, std::int64_t tracked_id, std::string_view note,
                                std::string_view by);

// Stores translations (keyword text, translation) in one language; keywords that are not stored
// are passed over. Returns the number of rows inserted or changed.
DbResult<std::uint64_t> set_translation(Db& db,
                                        std::span<const std::pair<std::string, std::string>> items,
                                        std::string_view lang, std::string_view by);

}  // namespace velmora::db
