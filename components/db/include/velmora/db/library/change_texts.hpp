#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/db/foundation/db.hpp"
#include "velmora/db/foundation/db_error.hpp"
#include "velmora/db/foundation/statement.hpp"
#include "velmora/db/library/store_apps.hpp"

namespace velmora::db {

// One store-page change of a competitor, as news.
struct RivalChange {
    std::int64_t product_id = 0;
    std::int64_t rival_id = 0;
    StoreApp app;
    std::string what;
    std::string text;
    std::string day;  // "%Y-%m-%d"

    bool operator==(const RivalChange&) const = default;
};

// The one-line text of a stored change ("Name is now “Notes”", "Version 2.4", "New icon" ...).
std::string page_change_text(std::string_view what, const std::optional<std::string>& after);

// The page changes of the competitors of one product (or of all products), from today minus
// `days` (clamped to 0..3660) on, newest first, at most 60: one item per competitor, kind of
// change and new value; competitors of paused products are left out.
DbResult<std::vector<RivalChange>> rival_page_news(Db& db, std::optional<std::int64_t> product,
                                                   std::int64_t days);

// The largest day count a reader takes.
inline constexpr std::int64_t max_reader_days = 3660;
inline std::int64_t clamp_days(std::int64_t days) {
    return days < 0 ? 0 : (days > max_reader_days ? max_reader_days : days);
}

}  // namespace velmora::db
