// velmora-api: drives the engine without a window, one call or a session of calls, against the
// real stores or scripted answers. A development tool; it opens no network port.
#include <iostream>
#include <string_view>
#include <vector>

#include "command_line.hpp"
#include "session.hpp"

int main(int argc, char** argv) {
    using namespace velmora::api_tool;
    std::vector<std::string_view> args(argv + 1, argv + argc);
    auto line = parse_command_line(args);
    if (!line) {
        std::cerr << "velmora-api: " << line.error() << "\n" << usage();
        return 2;
    }
    if (line->help) {
        std::cout << help_text();
        return 0;
    }
    auto session = Session::open(*line);
    if (!session) {
        if (const auto& error = session.error().error) {
            // The engine did not open: its error, as any call's error would be written.
            const auto object = error_object(*error);
            const auto text = line->mode == CommandLine::Mode::call
                                  ? object.dump()
                                  : nlohmann::json{{"error", object}}.dump();
            std::cout << text << "\n";
            return 1;
        }
        std::cerr << "velmora-api: " << session.error().text << "\n";
        return 2;
    }
    if (line->mode == CommandLine::Mode::call)
        return run_call(**session, *line, std::cin, std::cout);
    return run_repl(**session, std::cin, std::cout);
}
