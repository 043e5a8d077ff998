/*
 * Derives the bridge's page policy from the app's own, so that the two differ in one directive.
 */
#include "ui_policy.hpp"

#include <string_view>

#include "config/app_config.hpp"

namespace velmora::devbridge {

std::string ui_content_policy() {
    std::string policy(desktop::app_config.content_policy);
    constexpr std::string_view app_connect = "connect-src 'none'";
    constexpr std::string_view bridge_connect = "connect-src 'self'";
    // A policy without this exact text is returned unchanged.
    if (const auto at = policy.find(app_connect); at != std::string::npos)
        policy.replace(at, app_connect.size(), bridge_connect);
    return policy;
}

}  // namespace velmora::devbridge
