#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "velmora/core/stores/country_code.hpp"
#include "velmora/db/foundation/db.hpp"

namespace velmora::db {

// One stored reach measurement.
struct ReachRow {
    std::int64_t day = 0;
    std::optional<std::int64_t> letters;
    std::optional<std::int64_t> place;

    bool operator==(const ReachRow&) const = default;
};

// The newest day with a reach row.
DbResult<std::optional<std::int64_t>> last_reach_day(Db& db, core::CountryCode country,
                                                     std::string_view norm);

// Writes today's row: (letters, place), or nothing for "not suggested even when typed whole".
DbResult<void> store_reach(Db& db, core::CountryCode country, std::string_view norm,
                           std::optional<std::pair<std::int64_t, std::int64_t>> result);

// The newest row and the letters of the row before it.
DbResult<std::optional<std::pair<ReachRow, std::optional<std::int64_t>>>> last_two_reach(
    Db& db, core::CountryCode country, std::string_view norm);

// Whether the keyword's reach is due for a new check today.
DbResult<bool> last_three_reach(Db& db, core::CountryCode country, std::string_view norm);

// Due on `today` after the newest rows (newest first, up to three): daily while the answer
// changes, every third day after two equal answers, weekly after three.
bool reach_due(std::span<const ReachRow> newest_first, std::int64_t today);

}  // namespace velmora::db
