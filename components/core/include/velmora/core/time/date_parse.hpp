#pragma once

// Dates and times read with the date library's `date::parse`: the one place that calls it, for
// the RFC 3339 reader and the names of backup files.

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmora::core {

// Seconds since 1970-01-01 00:00:00 of `text` read with `format` (the date library's fields,
// such as "%FT%T%Ez"): an offset the format reads (%z, %Ez) is taken off, so the time is UTC;
// without one the time is counted as it is written (a local time counted as if it were UTC).
// None when the text does not read, or names a date or time the calendar does not have.
std::optional<std::int64_t> parse_date_time(std::string_view text, const char* format);

}  // namespace velmora::core
