#pragma once

// The day-by-day history of App Store suggestion lists, as the trend view reads it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/core/stores/country_code.hpp"
#include "velmora/db/foundation/db.hpp"

namespace velmora::db {

// One stored day list of a start.
struct SuggestDayRow {
    std::int64_t day = 0;
    std::vector<std::string> list;

    bool operator==(const SuggestDayRow&) const = default;
};

// The start's day lists from `from_day` on, oldest first.
DbResult<std::vector<SuggestDayRow>> suggest_days_since(Db& db, core::CountryCode country,
                                                        std::string_view start,
                                                        std::int64_t from_day);

// The start's day list between today − 367 and today − 361 nearest to today − 364.
DbResult<std::optional<SuggestDayRow>> year_ago_suggest_day(Db& db, core::CountryCode country,
                                                            std::string_view start,
                                                            std::int64_t today);

// The first day any list of the country was stored; none when there is none.
DbResult<std::optional<std::int64_t>> first_suggest_day(Db& db, core::CountryCode country);

}  // namespace velmora::db
