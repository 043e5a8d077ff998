/*
 * Compares only the strip along the window's top with each monitor in turn, so overlaps with two
 * monitors are never added together.
 */
#include "rules/window_place.hpp"

#include <algorithm>

namespace velmora::desktop {

namespace {

constexpr int kGrabWidth = 100;
constexpr int kGrabHeight = 20;

}  // namespace

bool place_is_on_a_monitor(const ScreenRect& window, std::span<const ScreenRect> monitors) {
    const int top = std::min(window.height, kGrabHeight);
    return std::ranges::any_of(monitors, [&](const ScreenRect& m) {
        // Widened so that the sums below cannot overflow for any saved numbers.
        const long left = std::max<long>(window.x, m.x);
        const long right = std::min<long>(static_cast<long>(window.x) + window.width,
                                          static_cast<long>(m.x) + m.width);
        const long upper = std::max<long>(window.y, m.y);
        const long lower =
            std::min<long>(static_cast<long>(window.y) + top, static_cast<long>(m.y) + m.height);
        // A window narrower than 100 must fit across fully. With x 1850, width 800 and a monitor
        // from 0 to 1920, 1920 - 1850 = 70 falls short.
        return right - left >= std::min(window.width, kGrabWidth) && lower - upper >= top;
    });
}

}  // namespace velmora::desktop
