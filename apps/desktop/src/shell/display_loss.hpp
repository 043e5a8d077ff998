#pragma once

#include <functional>

namespace velmora::desktop {

// Once GTK has opened the display: when the X server goes away (it ended, as at the end of a
// session), `end` runs on the main thread in place of GDK's own end of the process, which would
// leave the database open. `end` must not return; a second loss while it runs ends the process
// at once.
void watch_display_loss(std::function<void()> end);

}  // namespace velmora::desktop
