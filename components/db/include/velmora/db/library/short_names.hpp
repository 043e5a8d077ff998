#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace velmora::db {

// Splits a store app's name at its first suitable separator (": ", " - ", " – ", " — ", " | ",
// "：", "｜") into the short name and the rest, both trimmed; a name that does not split gives
// the trimmed name and the empty text. A multi-word head before a single Latin word ("Photo
// Editor - Snapseed") is swapped so that the brand comes first.
std::pair<std::string, std::string> short_app_name(std::string_view name);

}  // namespace velmora::db
