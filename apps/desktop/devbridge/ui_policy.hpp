#pragma once

#include <string>

namespace velmora::devbridge {

// The Content-Security-Policy the bridge serves the UI's files under: the app's own policy (the
// one the main window applies to its pages), except that the page may connect to its own origin.
// In the app the page reaches the shell through the page bridge, which is no network connection;
// in a browser that bridge is this server's /engine/ endpoints on the page's own origin.
std::string ui_content_policy();

}  // namespace velmora::devbridge
