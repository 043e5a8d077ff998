// The `velmora` executable: the stdio bridge of the AI connection with "--mcp", else the app.
#include <string>
#include <vector>

#include "engine/engine_link.hpp"
#include "rules/arguments.hpp"
#include "shell/shell.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    if (velmora::desktop::has_mcp_arg(args)) {
        velmora::desktop::run_stdio_bridge();
        return 0;
    }
    velmora::desktop::ShellOptions options;
#ifdef VELMORA_DEVELOPMENT
    options.development = true;
#endif
    return velmora::desktop::Shell::get().run(argc, argv, options);
}
