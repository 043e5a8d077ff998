#pragma once

#include <string>

namespace velmora::desktop::suite {

// Asks the window to close as a window manager does when the user clicks its close button
// (WM_PROTOCOLS with WM_DELETE_WINDOW).
void request_close(const std::string& window);

}  // namespace velmora::desktop::suite
