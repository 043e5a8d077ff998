/*
 * Sends a window one synthetic client message over a display connection opened and closed within
 * the call. It returns without waiting for the window to react, so callers poll for the outcome.
 */
#include "desktop/window_manager.hpp"

#include <X11/Xlib.h>

namespace velmora::desktop::suite {

void request_close(const std::string& window) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    // The id is read as decimal text, and std::stoul throws when it does not start with a number.
    event.xclient.window = static_cast<Window>(std::stoul(window));
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
    XFlush(display);
    XCloseDisplay(display);
}

}  // namespace velmora::desktop::suite
