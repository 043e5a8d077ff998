// The engine and the MCP server for the end-to-end suite: opens an engine on the data folder
// given as the first argument with the system's secret store, starts the AI connection's
// supervisor and then answers one command per line on standard input:
//   settings {json}     -> "ok" once the settings are changed (the supervisor follows them)
//   call <op> {json}    -> the operation's answer as one line of JSON, or "error <code>: <text>"
//   address             -> the published address, once there is one
// It ends, leaving the address file in place as the app does, when its input ends.
#include <iostream>
#include <string>
#include <thread>

#include "velmora/api/dispatch/dispatch.hpp"
#include "velmora/engine/host/update_settings.hpp"
#include "velmora/engine/platform/battery.hpp"
#include "velmora/engine/platform/secret_service.hpp"
#include "velmora/engine/start/open_engine.hpp"
#include "velmora/mcp/server/supervisor.hpp"

using namespace velmora;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: velmora_mcp_e2e_server <data folder>\n";
        return 2;
    }
    engine::EngineEnvironment env;
    env.secrets = engine::system_secret_store();
    env.battery = std::make_shared<engine::FixedBattery>(false);
    env.service_url = "https://service.invalid";
    auto opened = engine::open_engine(argv[1], nullptr, nullptr, nullptr, env);
    if (!opened) {
        std::cerr << engine::api_error_text(opened.error()) << "\n";
        return 1;
    }
    auto engine = *opened;
    auto supervisor = mcp::start_mcp_server(engine);
    std::string line;
    while (std::getline(std::cin, line)) {
        auto space = line.find(' ');
        std::string command = line.substr(0, space);
        std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        if (command == "settings") {
            auto done = engine::update_settings(*engine, nlohmann::json::parse(rest));
            std::cout << (done ? "ok" : "error " + engine::api_error_text(done.error()))
                      << std::endl;
        } else if (command == "call") {
            auto op_end = rest.find(' ');
            std::string op = rest.substr(0, op_end);
            auto args = op_end == std::string::npos
                            ? nlohmann::json()
                            : nlohmann::json::parse(rest.substr(op_end + 1));
            auto answer = api::dispatch_call(engine, op, args);
            std::cout << (answer ? answer->dump()
                                 : "error " + engine::api_error_text(answer.error()))
                      << std::endl;
        } else if (command == "address") {
            while (true) {
                {
                    std::lock_guard lock(engine->mcp_address_mutex);
                    if (engine->mcp_address) {
                        std::cout << *engine->mcp_address << std::endl;
                        break;
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        } else {
            std::cout << "error unknown command" << std::endl;
        }
    }
    engine::stop_engine(*engine);
    supervisor.reset();
    return 0;
}
