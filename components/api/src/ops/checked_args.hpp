#pragma once

// Checked arguments of the store-data and research operations: country codes of the country
// table, day counts kept within ten years and the start texts of suggestion reads.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/api/dispatch/args.hpp"
#include "velmora/core/stores/country_code.hpp"
#include "velmora/engine/host/api_error.hpp"

namespace velmora::api {

// The longest window of days any operation looks at (ten years).
inline constexpr std::int64_t kMaxDays = 3'660;

// A `days` count kept at most kMaxDays (smaller values, 0 and negatives, as given).
inline std::int64_t clamp_days(std::int64_t days) {
    return std::min(days, kMaxDays);
}

// The start texts a suggestion read can take: those whose normal form has 1 to 100 characters, in
// their order; the others are passed over, as a start of white space alone is.
std::vector<std::string> keyword_starts(std::vector<std::string> starts);

// The required text argument `name` as a code of the country table (either letter case). A code the
// table does not know is VALIDATION_FAILED "There is no store for “{}”." (the text as given), so
// that nothing reaches a store, a job or a service path.
engine::ApiResult<core::CountryCode> country_argument(const Args& args, std::string_view name);

// The same check for a text already read.
engine::ApiResult<core::CountryCode> checked_country(std::string_view text);

}  // namespace velmora::api

namespace velmora::api {

// `text` fit to stand as one path segment (or one query value) of an address: every byte but
// the unreserved ones (letters, digits, "-", ".", "_", "~") written as "%XX".
std::string percent_encode(std::string_view text);

}  // namespace velmora::api
