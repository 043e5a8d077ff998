// The `velmora` executable: the stdio bridge of the AI connection with "--mcp", its usage or
// version with "--help" ("-h") or "--version", else the app.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "engine/engine_link.hpp"
#include "rules/arguments.hpp"
#include "shell/shell.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    if (velmora::desktop::has_mcp_arg(args)) {
        velmora::desktop::run_stdio_bridge();
        return 0;
    }
    // Printed by the program itself: no window, no engine, no word to a running instance.
    if (auto text =
            velmora::desktop::information_text(args, velmora::desktop::app_config.product_name,
                                               velmora::desktop::app_config.version)) {
        fmt::print("{}", *text);
        return 0;
    }
    velmora::desktop::ShellOptions options;
#ifdef VELMORA_DEVELOPMENT
    options.development = true;
#endif
    return velmora::desktop::Shell::get().run(argc, argv, options);
}
