// The tray icon's files: a symbolic SVG, which panels draw at any size, and the same drawing at
// the usual tray sizes as tinted PNGs (".symbolic.png"). Without a panel host the icon is drawn
// in this process, and a size with a PNG of its own is drawn without loading the SVG renderer.
#pragma once

#include <array>
#include <string_view>

namespace velmora::desktop {

// The sizes, in pixels, that have a PNG; each goes to the icon theme's "<N>x<N>/status" folder.
inline constexpr std::array<int, 5> kTrayPictureSizes{16, 22, 24, 32, 48};

// The PNG of `size` (one of kTrayPictureSizes), or an empty view.
std::string_view tray_picture(int size);
// The SVG.
std::string_view tray_drawing();

}  // namespace velmora::desktop
