// Files the shell writes whole (the tray icon, the window's state, the login item): each is
// written beside itself first and then renamed over the old one, so a reader never sees half.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::desktop {

// Writes `bytes` to `file`, making its folder when it is missing; the reason when that fails
// (`unwritten` when the bytes could not be written).
std::optional<std::string> write_whole_file(
    const std::filesystem::path& file, std::string_view bytes,
    std::string_view unwritten = "the file could not be written");

}  // namespace velmora::desktop
