#include "rules/arguments.hpp"

#include <algorithm>

namespace velmora::desktop {

bool has_mcp_arg(const std::vector<std::string>& args) {
    return std::ranges::find(args, "--mcp") != args.end();
}

bool has_quiet_arg(const std::vector<std::string>& args) {
    return std::ranges::find(args, "--quiet") != args.end();
}

}  // namespace velmora::desktop
