/*
 * Converts between Unix time and RFC 3339 text. Output is in UTC, and the time_point overload
 * prints the fewest of 0, 3, 6 or 9 fraction digits that lose nothing. Parsing checks the shape by
 * hand, rewrites the accepted variants into one form and leaves the calendar arithmetic to
 * parse_date_time.
 */
#include "velmora/core/time/rfc3339.hpp"

#include <date/date.h>

#include "velmora/core/time/date_parse.hpp"

namespace velmora::core {

namespace {

// Whether the text has the digits and marks of the form, where "d" stands for a digit.
bool has_form(std::string_view text, std::string_view form) {
    if (text.size() != form.size()) {
        return false;
    }
    for (std::size_t i = 0; i < form.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (form[i] == 'd' ? !digit : text[i] != form[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string rfc3339_text(std::chrono::system_clock::time_point at) {
    using namespace std::chrono;
    // Rounding down keeps the fraction non-negative before 1970 too: a quarter second before the
    // epoch is second -1 plus 0.75.
    const auto ns = floor<nanoseconds>(at);
    const auto fraction = (ns - floor<seconds>(ns)).count();
    if (fraction == 0) {
        return date::format("%FT%T+00:00", floor<seconds>(ns));
    }
    // The precision of the type sets the number of digits: 250,000,000 ns prints .250 and
    // 250,001,000 ns prints .250001.
    if (fraction % 1'000'000 == 0) {
        return date::format("%FT%T+00:00", floor<milliseconds>(ns));
    }
    if (fraction % 1'000 == 0) {
        return date::format("%FT%T+00:00", floor<microseconds>(ns));
    }
    return date::format("%FT%T+00:00", ns);
}

std::optional<std::string> rfc3339_text(std::int64_t unix_secs) {
    using namespace std::chrono;
    const date::sys_seconds at{seconds{unix_secs}};
    constexpr date::sys_seconds first{date::sys_days{date::year{0} / 1 / 1}};
    constexpr date::sys_seconds last{date::sys_days{date::year{10000} / 1 / 1} - seconds{1}};
    // Outside the years 0000 to 9999 the year would not fit the four digits of the form.
    if (at < first || at > last) {
        return std::nullopt;
    }
    return date::format("%FT%T+00:00", at);
}

std::optional<std::int64_t> parse_rfc3339(std::string_view text) {
    constexpr std::string_view kDateTime = "dddd-dd-ddTdd:dd:dd";
    // Equal length is refused too, since an offset must follow.
    if (text.size() <= kDateTime.size()) {
        return std::nullopt;
    }
    std::string stamp(text.substr(0, kDateTime.size()));
    if (stamp[10] == 't' || stamp[10] == ' ') {
        stamp[10] = 'T';
    }
    if (!has_form(stamp, kDateTime)) {
        return std::nullopt;
    }
    if (stamp.ends_with("60")) {
        // A leap second counts as the second before it: 23:59:60 is read as 23:59:59.
        stamp.replace(17, 2, "59");
    }
    std::string_view rest = text.substr(kDateTime.size());
    if (rest.starts_with('.')) {
        const std::size_t end = rest.find_first_not_of("0123456789", 1);
        // Either no digit follows the point, or no offset follows the digits.
        if (end == 1 || end == std::string_view::npos) {
            return std::nullopt;
        }
        // The fraction is checked but dropped, so 05.999 counts as second 5.
        rest.remove_prefix(end);
    }
    if (rest == "Z" || rest == "z") {
        stamp += "+00:00";
    } else if ((has_form(rest, "+dd:dd") || has_form(rest, "-dd:dd")) &&
               rest.substr(1, 2) <= "23" && rest.substr(4, 2) <= "59") {
        stamp += rest;
    } else {
        return std::nullopt;
    }
    return parse_date_time(stamp, "%FT%T%Ez");
}

}  // namespace velmora::core
