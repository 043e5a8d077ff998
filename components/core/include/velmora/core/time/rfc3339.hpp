#pragma once

// RFC 3339 date-times: the one writer and the one reader of every layer (the stores' pages, the
// online service's forms, the settings' and the reviews' times).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::core {

// The instant in UTC with the offset "+00:00" ("2023-11-14T22:13:20+00:00"): a fraction only
// when it has one, with 3, 6 or 9 digits as it needs ("…:20.120+00:00").
std::string rfc3339_text(std::chrono::system_clock::time_point at);

// The same for whole Unix seconds; none outside the years 0 to 9999, which RFC 3339 cannot write.
std::optional<std::string> rfc3339_text(std::int64_t unix_secs);

// Unix seconds of an RFC 3339 date-time: "YYYY-MM-DD", "T" (or "t" or a blank), "hh:mm:ss", a
// fraction of any length (dropped), then "Z" (or "z") or an offset "+hh:mm" or "-hh:mm". A leap
// second counts as the last second of its minute. None for any other text, or a date or time
// the calendar does not have.
std::optional<std::int64_t> parse_rfc3339(std::string_view text);

}  // namespace velmora::core
