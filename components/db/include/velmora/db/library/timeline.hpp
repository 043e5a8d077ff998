#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/core/stores/country_code.hpp"
#include "velmora/db/foundation/db.hpp"
#include "velmora/db/foundation/db_error.hpp"
#include "velmora/db/library/store_apps.hpp"

namespace velmora::db {

// One dated line of an app's timeline.
struct Happening {
    std::string day;   // "%Y-%m-%d"
    std::string kind;  // "rival", "version", "chart", "rating" or "keyword"
    std::string text;
    std::optional<StoreApp> app;         // the competitor's app of a "rival" item
    std::optional<std::string> country;  // of a "chart", "rating" or "keyword" item

    bool operator==(const Happening&) const = default;
};

// What happened around an app over the last `days` days (clamped to 0..3660): competitors'
// page changes, the app's releases, its chart entries, exits and moves and its average rating
// moves in each of `countries`, and its keywords entering or leaving the top 10 or the results.
// At most 40 items, newest day first. NotFound when there is no such app.
DbResult<std::vector<Happening>> list_happenings(Db& db, std::int64_t product, std::int64_t app,
                                                 const std::vector<core::CountryCode>& countries,
                                                 std::string_view category, std::int64_t days);

}  // namespace velmora::db
