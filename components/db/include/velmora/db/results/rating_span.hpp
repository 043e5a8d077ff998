#pragma once

// The first and last stored ratings days of an app in a country over a window, with the
// smallest and largest counts: what a yearly rate of new ratings is worked out from.

#include <cstdint>
#include <optional>
#include <string_view>

#include "velmora/core/stores/chart_kind.hpp"
#include "velmora/core/stores/country_code.hpp"
#include "velmora/db/foundation/db.hpp"

namespace velmora::db {

struct RatingSpan {
    std::int64_t first_day = 0;
    std::int64_t last_day = 0;
    std::int64_t min_count = 0;
    std::int64_t max_count = 0;

    friend bool operator==(const RatingSpan&, const RatingSpan&) = default;
};

// Over the app's rows in the country from `from_day` on; none without rows.
DbResult<std::optional<RatingSpan>> rating_span(Db& db, std::int64_t app_id,
                                                core::CountryCode country, std::int64_t from_day);

// The stored median of a chart; none without the chart or its median.
DbResult<std::optional<std::int64_t>> chart_median(Db& db, core::CountryCode country,
                                                   core::ChartKind kind, std::string_view category);

}  // namespace velmora::db
