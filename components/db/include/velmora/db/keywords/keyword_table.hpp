#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "velmora/core/stores/country_code.hpp"
#include "velmora/core/stores/store.hpp"
#include "velmora/db/foundation/db.hpp"
#include "velmora/db/foundation/db_error.hpp"
#include "velmora/db/keywords/rank_state.hpp"
#include "velmora/db/keywords/tags.hpp"
#include "velmora/db/library/store_apps.hpp"

namespace velmora::db {

// How soon the App Store suggests a keyword, from the two newest reach rows.
struct Suggestion {
    std::optional<std::int64_t> letters;
    std::optional<std::int64_t> place;
    std::optional<std::int64_t> before;  // letters of the second newest row
    std::int64_t day = 0;

    friend bool operator==(const Suggestion&, const Suggestion&) = default;
};

// One tracked keyword of the keyword table.
struct KeywordRow {
    std::int64_t id = 0;  // the tracked row
    std::int64_t query_id = 0;
    std::int64_t keyword_id = 0;
    std::string text;
    std::string country;
    core::Platform platform = core::Platform::iphone;
    std::string note;
    std::optional<std::string> translation;  // "en"
    std::vector<std::int64_t> tags;          // by tag name
    std::string added_by;
    Popularity popularity;
    std::optional<Difficulty> difficulty;
    RankState rank;
    std::optional<std::int32_t> change;  // places gained since the previous checked day
    std::optional<std::int64_t> total;
    std::optional<std::int64_t> checked_at;
    std::optional<std::string> source;
    // The last 30 days, oldest first: a rank, 0 (checked, not in the results) or none; empty
    // without an App Store app or a check in the window.
    std::vector<std::optional<std::int64_t>> trend;
    std::vector<std::int64_t> top;  // app ids of the first five results
    bool checking = false;
    std::optional<std::string> failure;
    std::optional<Suggestion> suggested;

    friend bool operator==(const KeywordRow&, const KeywordRow&) = default;
};

struct KeywordTable {
    std::vector<KeywordRow> rows;  // tracking order
    std::map<std::int64_t, StoreApp> apps;
    std::vector<Tag> tags;

    friend bool operator==(const KeywordTable&, const KeywordTable&) = default;
};

// The keyword table of one product on one device, in one country or in all (no country):
// every tracked query of the product on that device, in tracking order, with its latest answer,
// its rank and move, popularity, difficulty and reach, the apps those rows name and the
// product's tags. Reads only, on one reader. Fails with NotFound for an unknown product, with
// Json when a stored top list does not read, and with the statement's error otherwise; no
// partial table is returned.
DbResult<KeywordTable> keyword_table(Db& db, std::int64_t product,
                                     const std::optional<core::CountryCode>& country,
                                     core::Platform platform);

}  // namespace velmora::db
