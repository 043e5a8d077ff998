// The tray icon's embedded files.
#include "shell/tray_pictures.hpp"

namespace velmora::embedded {
// `extern` is needed here: a const at namespace scope is otherwise local to its file, and each of
// these would be its own empty view.
extern const std::string_view tray_icon_svg;
extern const std::string_view tray_picture_16;
extern const std::string_view tray_picture_22;
extern const std::string_view tray_picture_24;
extern const std::string_view tray_picture_32;
extern const std::string_view tray_picture_48;
}  // namespace velmora::embedded

namespace velmora::desktop {

// The cases have to match `kTrayPictureSizes`. There is no nearest match: 20 gives an empty view,
// not the picture for 22.
std::string_view tray_picture(int size) {
    switch (size) {
        case 16:
            return embedded::tray_picture_16;
        case 22:
            return embedded::tray_picture_22;
        case 24:
            return embedded::tray_picture_24;
        case 32:
            return embedded::tray_picture_32;
        case 48:
            return embedded::tray_picture_48;
        default:
            return {};
    }
}

std::string_view tray_drawing() {
    return embedded::tray_icon_svg;
}

}  // namespace velmora::desktop
