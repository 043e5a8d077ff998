#include "velmora/db/foundation/days.hpp"

#include <fmt/format.h>

#include <ctime>
#include <limits>

#include "velmora/core/text.hpp"
#include "velmora/core/utf8.hpp"

namespace velmora::db {

namespace {

// About 262,000 years either side of year 0, in seconds: beyond this no time zone is applied.
constexpr std::int64_t kCalendarLimitSecs = 8'200'000'000'000;

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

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
    return floor_div(t + local.tm_gmtoff, 86400);
}

// Howard Hinnant's civil calendar algorithms.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = floor_div(y, 400);
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civil_from_days(std::int64_t z, std::int64_t& year, unsigned& month, unsigned& day) {
    z += 719468;
    const std::int64_t era = floor_div(z, 146097);
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
}

std::string day_text(std::int64_t d) {
    std::int64_t y = 0;
    unsigned m = 0;
    unsigned dd = 0;
    civil_from_days(d, y, m, dd);
    if (y >= 0 && y <= 9999) {
        return fmt::format("{:04}-{:02}-{:02}", y, m, dd);
    }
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

    skip_space();
    std::int64_t year = 0;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        const bool negative = text[pos] == '-';
        ++pos;
        // A signed year: one or more digits (kept within the calendar's reach).
        if (!digits(9, year)) {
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
    if (month < 1 || month > 12 || day < 1) {
        return std::unexpected(not_a_date());
    }
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const unsigned last = month == 2 && leap ? 29 : kDays[month - 1];
    if (day > last) {
        return std::unexpected(not_a_date());
    }
    return days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
}

}  // namespace velmora::db
