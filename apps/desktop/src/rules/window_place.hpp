#pragma once

#include <span>

namespace velmora::desktop {

// A rectangle on the screen, in logical pixels.
struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Whether a window saved at `window` can be seen and taken hold of there: a piece of its top
// edge (where its menu bar lies), at least 100 pixels wide and 20 high, is on one of `monitors`.
// A window that is not is centred instead (the monitor it was on is gone or smaller now).
bool place_is_on_a_monitor(const ScreenRect& window, std::span<const ScreenRect> monitors);

}  // namespace velmora::desktop
