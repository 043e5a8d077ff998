#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmora/core/stores/country_code.hpp"
#include "velmora/db/foundation/db.hpp"
#include "velmora/db/keywords/rank_state.hpp"

namespace velmora::db {

// The stored week record of a country's popularity list.
struct PopularityWeek {
    std::optional<std::string> week;
    std::string source;
    bool covered = false;
    std::int64_t at = 0;

    bool operator==(const PopularityWeek&) const = default;
};

// The popularity of a normalised keyword in a country.
DbResult<Popularity> read_popularity(Connection& connection, core::CountryCode country,
                                     std::string_view norm);

// The country's week record, or nothing when no list was ever stored.
DbResult<std::optional<PopularityWeek>> popularity_week(Db& db, core::CountryCode country);

// Replaces the country's whole list and week record.
DbResult<void> store_popularity(Db& db, core::CountryCode country,
                                std::optional<std::string_view> week, std::string_view source,
                                bool covered,
                                std::span<const std::pair<std::string, std::int64_t>> keywords);

// Whether some country's popularity week is unknown (a row without a week).
DbResult<bool> some_popularity_week_unknown(Db& db);

// The country's keywords whose text holds the search text ("%" and "_" keep their LIKE
// meaning; a text longer than SQLite takes as a pattern holds in none), highest value first
// (equal values by text), at most `limit`; a negative `limit` means no limit (SQLite's
// LIMIT -1), 0 lists nothing. Reads only.
DbResult<std::vector<std::pair<std::string, std::int64_t>>> search_popularity(
    Db& db, core::CountryCode country, std::string_view text, std::int64_t limit);

}  // namespace velmora::db
