/*
 * Turns an RFC 3339 timestamp into a UTC count of seconds, or gives no value when the text does
 * not fit. Date and time are read from fixed columns, then an optional fraction, then a required
 * zone, and nothing may follow.
 */
#include "velmora/engine/checks/rfc3339.hpp"

#include "velmora/db/foundation/days.hpp"

namespace velmora::engine {

namespace {

// Takes plain digits only, with no sign or space. On failure out may hold a partial number, so it
// counts only after true.
bool digits(std::string_view text, std::size_t at, std::size_t n, int& out) {
    if (at + n > text.size())
        return false;
    out = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

std::optional<std::int64_t> parse_rfc3339(std::string_view t) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The length test must stay ahead of the direct t[...] reads, which it keeps in range.
    if (!digits(t, 0, 4, year) || t.size() < 20 || t[4] != '-' || !digits(t, 5, 2, month) ||
        t[7] != '-' || !digits(t, 8, 2, day) || (t[10] != 'T' && t[10] != 't') ||
        !digits(t, 11, 2, hour) || t[13] != ':' || !digits(t, 14, 2, minute) || t[16] != ':' ||
        !digits(t, 17, 2, second)) {
        return std::nullopt;
    }
    // February allows 29 here; the leap-year test below refuses it for other years. Second 60 is
    // accepted and lands on the first second of the next minute.
    static constexpr int month_days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || day > month_days[month - 1] || hour > 23 ||
        minute > 59 || second > 60) {
        return std::nullopt;
    }
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month == 2 && day == 29 && !leap)
        return std::nullopt;
    std::size_t i = 19;
    // Fraction digits are checked and then dropped, and a dot needs at least one.
    if (i < t.size() && t[i] == '.') {
        ++i;
        const std::size_t start = i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9')
            ++i;
        if (i == start)
            return std::nullopt;
    }
    std::int64_t offset = 0;
    if (i < t.size() && (t[i] == 'Z' || t[i] == 'z')) {
        ++i;
    } else if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        int oh = 0, om = 0;
        if (!digits(t, i + 1, 2, oh) || i + 3 >= t.size() || t[i + 3] != ':' ||
            !digits(t, i + 4, 2, om) || oh > 23 || om > 59) {
            return std::nullopt;
        }
        // The offset is subtracted at the end: 12:00:00+02:00 gives 7200, which makes 10:00:00
        // UTC.
        offset = (oh * 3600 + om * 60) * (t[i] == '-' ? -1 : 1);
        i += 6;
    } else {
        return std::nullopt;
    }
    if (i != t.size())
        return std::nullopt;
    const std::int64_t days =
        db::days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    return days * 86400 + hour * 3600 + minute * 60 + second - offset;
}

}  // namespace velmora::engine
