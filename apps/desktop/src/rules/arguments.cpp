/*
 * Finds the start mode from exact argument matches; nothing is parsed in order, so position and
 * repeats do not matter.
 */
#include "rules/arguments.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace velmora::desktop {

bool has_mcp_arg(const std::vector<std::string>& args) {
    return std::ranges::find(args, "--mcp") != args.end();
}

bool has_quiet_arg(const std::vector<std::string>& args) {
    return std::ranges::find(args, "--quiet") != args.end();
}

std::optional<std::string> information_text(const std::vector<std::string>& args,
                                            std::string_view product, std::string_view version) {
    // Help is tested first, so "--version --help" prints the usage.
    if (std::ranges::find(args, "--help") != args.end() ||
        std::ranges::find(args, "-h") != args.end()) {
        // The text goes through fmt, so a literal brace added here must be doubled. It ends in a
        // newline, as main prints it unchanged.
        return fmt::format(
            "Usage: velmora [--quiet]\n"
            "       velmora --mcp\n"
            "\n"
            "{} keeps your App Store and Google Play keywords, ranks and reviews on this "
            "computer.\n"
            "\n"
            "  --quiet     start in the tray, without opening the window\n"
            "  --mcp       connect an AI client through standard input and output\n"
            "  -h, --help  show this text\n"
            "  --version   show the version\n",
            product);
    }
    if (std::ranges::find(args, "--version") != args.end())
        return fmt::format("{} {}\n", product, version);
    // None lets main go on to start the app.
    return std::nullopt;
}

}  // namespace velmora::desktop
