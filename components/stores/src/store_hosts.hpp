#pragma once

// The store hosts that the readers' addresses use.

#include <string_view>

namespace velmora::stores {

inline constexpr std::string_view play_web_host = "play.google.com";
inline constexpr std::string_view apple_page_host = "apps.apple.com";
inline constexpr std::string_view apple_search_host = "itunes.apple.com";
inline constexpr std::string_view apple_hints_host = "search.itunes.apple.com";

}  // namespace velmora::stores
