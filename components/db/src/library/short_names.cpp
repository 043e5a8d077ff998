/*
 * Splits a store name into a short name and the remaining text at a known separator, trying the
 * separators in array order, so an earlier entry wins even when a later one occurs sooner in the
 * name.
 */
#include "velmora/db/library/short_names.hpp"

#include <array>

#include "velmora/core/text/text.hpp"

namespace velmora::db {

namespace {

using core::scalar_count;
using core::trim_white_space;

bool is_ascii_alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

constexpr std::array<std::string_view, 7> separators{": ",  " - ",    " \u2013 ", " \u2014 ",
                                                     " | ", "\uFF1A", "\uFF5C"};

}  // namespace

std::pair<std::string, std::string> short_app_name(std::string_view name) {
    for (std::string_view sep : separators) {
        auto at = name.find(sep);
        if (at == std::string_view::npos)
            continue;
        std::string_view head = trim_white_space(name.substr(0, at));
        std::string_view tail = trim_white_space(name.substr(at + sep.size()));
        // A head of fewer than two characters is no usable name, so the next separator is tried,
        // not a later occurrence of this one.
        if (scalar_count(head) < 2)
            continue;
        // Some names put the description first: "Photo Editor: Pixa" has a head of several words
        // and a one-word tail, so it returns "Pixa" and "Photo Editor". The empty test must
        // precede tail.front().
        bool swap = head.find(' ') != std::string_view::npos && !tail.empty() &&
                    tail.find(' ') == std::string_view::npos && is_ascii_alnum(tail.front());
        if (swap)
            return {std::string(tail), std::string(head)};
        return {std::string(head), std::string(tail)};
    }
    return {std::string(trim_white_space(name)), std::string()};
}

}  // namespace velmora::db
