#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::desktop {

// Whether some argument is exactly "--mcp" (the stdio bridge mode), in any position.
bool has_mcp_arg(const std::vector<std::string>& args);
// Whether some argument is exactly "--quiet" (start without a window).
bool has_quiet_arg(const std::vector<std::string>& args);
// What a start with "--help" (or "-h") or "--version" (exactly, in any position; the help before
// "--version") prints before it ends, without starting the app or reaching a running one; none
// for every other start.
std::optional<std::string> information_text(const std::vector<std::string>& args,
                                            std::string_view product, std::string_view version);

}  // namespace velmora::desktop
