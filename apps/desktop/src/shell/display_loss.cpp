#include "shell/display_loss.hpp"

#include <gdk/gdk.h>
#include <unistd.h>

// Last: Xlib's macros (None, Status, True) would clash with the names above.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace velmora::desktop {

namespace {

std::function<void()>& end_action() {
    static auto* end = new std::function<void()>();  // lives until the process ends
    return *end;
}

// Xlib never lets the program go on after an input or output error on its display.
int on_display_lost(Display*) {
    static bool ending = false;  // main thread
    if (!ending && end_action()) {
        ending = true;
        end_action()();
    }
    ::_exit(1);
}

}  // namespace

void watch_display_loss(std::function<void()> end) {
    if (!GDK_IS_X11_DISPLAY(gdk_display_get_default()))
        return;
    end_action() = std::move(end);
    XSetIOErrorHandler(on_display_lost);
}

}  // namespace velmora::desktop
