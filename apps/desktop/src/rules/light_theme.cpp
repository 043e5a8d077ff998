/*
 * Strips the dark marks from a theme name in two steps, variant first, so that a "-dark" standing
 * before ":dark" reaches the end: "Name-dark:dark" gives "Name".
 */
#include "rules/light_theme.hpp"

#include <algorithm>
#include <cctype>

namespace velmora::desktop {

namespace {

// `end` must be in lower case, as only `text` is lowered.
bool ends_with_without_case(std::string_view text, std::string_view end) {
    return text.size() >= end.size() &&
           std::ranges::equal(text.substr(text.size() - end.size()), end, [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

}  // namespace

std::string light_theme(std::string_view theme) {
    if (const auto colon = theme.rfind(':');
        colon != std::string_view::npos && ends_with_without_case(theme.substr(colon), ":dark")) {
        theme = theme.substr(0, colon);
    }
    if (ends_with_without_case(theme, "-dark"))
        theme.remove_suffix(5);
    return std::string(theme);
}

}  // namespace velmora::desktop
