#pragma once

#include <string>
#include <vector>

namespace velmora::desktop {

// Whether some argument is exactly "--mcp" (the stdio bridge mode), in any position.
bool has_mcp_arg(const std::vector<std::string>& args);
// Whether some argument is exactly "--quiet" (start without a window).
bool has_quiet_arg(const std::vector<std::string>& args);

}  // namespace velmora::desktop
