#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "velmora/core/time/clock.hpp"
#include "velmora/db/foundation/db_error.hpp"

namespace velmora::db {

// Unix time now, in whole seconds (fraction dropped), from the injected clock (the `Db`'s, which
// tests pin with core::ManualClock).
std::int64_t now_secs(const core::Clock& clock);

// The local day number of the instant `t` (Unix seconds): whole days since 1970-01-01 in the
// computer's time zone, with the UTC offset in force at `t` (so the day changes at local
// midnight, daylight saving included). Instants beyond about 262,000 years from year 0 give
// t / 86400 rounded toward zero, with no time zone.
std::int64_t day_of(std::int64_t t);

// The day number of a date of the calendar: whole days since 1970-01-01.
constexpr std::int64_t day_number(std::chrono::year_month_day date) {
    return std::chrono::sys_days{date}.time_since_epoch().count();
}

// The date `d` days after 1970-01-01 as "%Y-%m-%d" (year zero-padded to four digits; years past
// 9999 get a "+", years before 0 a "-"). No time zone is involved. A day beyond the calendar's
// years (-32767 to 32767), which no date read by parse_day gives, is written as its first or
// last day.
std::string day_text(std::int64_t d);

// Reads "%Y-%m-%d" (year of one to four digits or a sign and one to five digits, month and day
// of one or two digits; white space allowed only before each number) as a day number. Anything
// else, or a date the calendar does not have (years -32767 to 32767), fails with `DbError`
// Invalid "That is not a date.".
DbResult<std::int64_t> parse_day(std::string_view text);

}  // namespace velmora::db
