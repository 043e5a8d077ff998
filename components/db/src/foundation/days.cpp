/*
 * Turns seconds since 1970 into local day numbers, and day numbers into date texts and back. A day
 * number counts days from 1970-01-01, which is 0. parse_day accepts the signed and unsigned years
 * that day_text writes, so a day within chrono's year range survives the trip through text.
 */
#include "velmora/db/foundation/days.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <ctime>

#include "velmora/core/text/text.hpp"
#include "velmora/core/text/utf8.hpp"

namespace velmora::db {

namespace {

// About 262,000 years either side of year 0, in seconds: beyond this no time zone is applied.
constexpr std::int64_t kCalendarLimitSecs = 8'200'000'000'000;

DbError not_a_date() {
    return DbError::invalid("That is not a date.");
}

}  // namespace

std::int64_t now_secs(const core::Clock& clock) {
    return clock.now_secs();
}

std::int64_t day_of(std::int64_t t) {
    if (t > kCalendarLimitSecs || t < -kCalendarLimitSecs) {
        return t / 86400;
    }
    const std::time_t tt = static_cast<std::time_t>(t);
    std::tm local{};
    if (::localtime_r(&tt, &local) == nullptr) {
        return t / 86400;
    }
    // Adding the zone's offset lets plain UTC arithmetic find the local day: t = 82800 (23:00 UTC
    // on day 0) at offset 7200 gives 90000, which is day 1. The floor keeps wall times before 1970
    // right: -1 is day -1, not 0.
    const std::chrono::sys_seconds wall{std::chrono::seconds{t + local.tm_gmtoff}};
    return std::chrono::floor<std::chrono::days>(wall).time_since_epoch().count();
}

std::string day_text(std::int64_t d) {
    using namespace std::chrono;
    constexpr std::int64_t first = day_number(year::min() / January / 1);
    constexpr std::int64_t last = day_number(year::max() / December / 31);
    // Days beyond the years chrono can hold become the first or last date it has.
    const year_month_day date{sys_days{days{std::clamp(d, first, last)}}};
    const int y = static_cast<int>(date.year());
    const auto m = static_cast<unsigned>(date.month());
    const auto dd = static_cast<unsigned>(date.day());
    if (y >= 0 && y <= 9999) {
        return fmt::format("{:04}-{:02}-{:02}", y, m, dd);
    }
    // The plus sign is needed to read the text back: parse_day takes at most four digits without a
    // sign.
    if (y > 9999) {
        return fmt::format("+{}-{:02}-{:02}", y, m, dd);
    }
    return fmt::format("-{:04}-{:02}-{:02}", -y, m, dd);
}

DbResult<std::int64_t> parse_day(std::string_view text) {
    std::size_t pos = 0;
    const auto skip_space = [&] {
        while (pos < text.size()) {
            std::size_t i = pos;
            if (!core::is_white_space(core::next_char(text, i))) {
                return;
            }
            pos = i;
        }
    };
    // Reads up to `max_digits` digits (at least one); false when there is none or too many.
    const auto digits = [&](std::size_t max_digits, std::int64_t& out) {
        const std::size_t start = pos;
        std::int64_t value = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            // Fails on the first digit too many instead of leaving it unread, which also bounds
            // the value well below overflow.
            if (pos - start >= max_digits) {
                return false;
            }
            value = value * 10 + (text[pos] - '0');
            ++pos;
        }
        out = value;
        return pos > start;
    };
    const auto expect = [&](char c) {
        if (pos < text.size() && text[pos] == c) {
            ++pos;
            return true;
        }
        return false;
    };

    // White space may stand before the year, month or day, but not before a dash or after the day:
    // "2024- 3- 7" is read, "2024 -3-7" is not.
    skip_space();
    std::int64_t year = 0;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        const bool negative = text[pos] == '-';
        ++pos;
        // A signed year: one to five digits.
        if (!digits(5, year)) {
            return std::unexpected(not_a_date());
        }
        if (negative) {
            year = -year;
        }
    } else if (!digits(4, year)) {
        return std::unexpected(not_a_date());
    }
    std::int64_t month = 0;
    std::int64_t day = 0;
    if (!expect('-')) {
        return std::unexpected(not_a_date());
    }
    skip_space();
    if (!digits(2, month) || !expect('-')) {
        return std::unexpected(not_a_date());
    }
    skip_space();
    if (!digits(2, day) || pos != text.size()) {
        return std::unexpected(not_a_date());
    }
    // Five digits reach 99999 but chrono's years end at 32767, so the range is checked before the
    // year is narrowed.
    if (year < static_cast<int>(std::chrono::year::min()) ||
        year > static_cast<int>(std::chrono::year::max())) {
        return std::unexpected(not_a_date());
    }
    const std::chrono::year_month_day date{std::chrono::year{static_cast<int>(year)},
                                           std::chrono::month{static_cast<unsigned>(month)},
                                           std::chrono::day{static_cast<unsigned>(day)}};
    // Refuses month 0 or 13, and days such as 2023-02-29.
    if (!date.ok()) {
        return std::unexpected(not_a_date());
    }
    return day_number(date);
}

}  // namespace velmora::db
