/*
 * Splits a store name into a short app name and the rest, for example "Lumo: Photo Editor" into
 * "Lumo" and "Photo Editor". Separators are tried in table order, and the first one that leaves a
 * head of two or more characters decides; if none does, the whole trimmed name comes back with an
 * empty second part.
 */
#include "velmora/db/short_names.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <cstdint>

namespace velmora::db {

namespace {

// Trims Unicode white space at both ends (the White_Space property).
std::string_view trim_white(std::string_view s) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    auto n = static_cast<std::int32_t>(s.size());
    std::int32_t begin = 0;
    while (begin < n) {
        std::int32_t next = begin;
        UChar32 c;
        U8_NEXT(p, next, n, c);
        // U8_NEXT gives a negative value for malformed bytes; these end the trimming and stay in
        // the text.
        if (c < 0 || !u_isUWhiteSpace(c))
            break;
        begin = next;
    }
    std::int32_t end = n;
    // Stops at begin, so text of nothing but white space gives an empty view.
    while (end > begin) {
        std::int32_t prev = end;
        UChar32 c;
        U8_PREV(p, 0, prev, c);
        if (c < 0 || !u_isUWhiteSpace(c))
            break;
        end = prev;
    }
    return s.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

// Number of Unicode characters (an invalid byte counts as one).
std::size_t char_count(std::string_view s) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    auto n = static_cast<std::int32_t>(s.size());
    std::size_t count = 0;
    for (std::int32_t i = 0; i < n;) {
        UChar32 c;
        U8_NEXT(p, i, n, c);
        ++count;
    }
    return count;
}

bool is_ascii_alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The order is a priority: "Foo - Bar: Baz" is cut at ": " although " - " comes earlier. The
// spaces keep "12:30" and "e-mail" whole.
constexpr std::array<std::string_view, 7> separators{": ",  " - ",    " \u2013 ", " \u2014 ",
                                                     " | ", "\uFF1A", "\uFF5C"};

}  // namespace

std::pair<std::string, std::string> short_app_name(std::string_view name) {
    for (std::string_view sep : separators) {
        auto at = name.find(sep);
        if (at == std::string_view::npos)
            continue;
        std::string_view head = trim_white(name.substr(0, at));
        std::string_view tail = trim_white(name.substr(at + sep.size()));
        // Counted in characters, since a single "é" already takes two bytes.
        if (char_count(head) < 2)
            continue;
        // A head of several words before a single-word tail is taken for the description: "Photo
        // Editor - Lumo" gives "Lumo" first.
        bool swap = head.find(' ') != std::string_view::npos && !tail.empty() &&
                    tail.find(' ') == std::string_view::npos && is_ascii_alnum(tail.front());
        if (swap)
            return {std::string(tail), std::string(head)};
        return {std::string(head), std::string(tail)};
    }
    return {std::string(trim_white(name)), std::string()};
}

}  // namespace velmora::db
