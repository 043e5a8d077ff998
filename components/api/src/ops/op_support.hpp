#pragma once

// Small pieces the operation families share: storage results as API results, checked country
// codes and clamped day counts.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "velmora/api/dispatch/args.hpp"
#include "velmora/core/country_code.hpp"
#include "velmora/db/foundation/db_error.hpp"
#include "velmora/engine/host/api_error.hpp"

namespace velmora::api {

template <class T>
engine::ApiResult<T> from_db(db::DbResult<T> result) {
    if (!result)
        return std::unexpected(engine::db_error_to_api(result.error()));
    if constexpr (std::is_void_v<T>)
        return {};
    else
        return std::move(*result);
}

// The longest window of days any operation looks at (ten years).
inline constexpr std::int64_t kMaxDays = 3'660;

// A `days` count kept at most kMaxDays (smaller values, 0 and negatives, as given).
inline std::int64_t clamp_days(std::int64_t days) {
    return std::min(days, kMaxDays);
}

// The required text argument `name` as a code of the country table (lower case). A code the
// table does not know is VALIDATION_FAILED with the detail "{name}: …", so that nothing reaches
// a store, a job or a service path.
engine::ApiResult<std::string> country_argument(const Args& args, std::string_view name);

// The same check for a text already read.
engine::ApiResult<std::string> checked_country(std::string_view name, std::string_view text);

}  // namespace velmora::api
