#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "velmora/core/threads/thread.hpp"
#include "velmora/engine/host/engine.hpp"
#include "velmora/mcp/server/http_server.hpp"

namespace velmora::mcp {

// The name of the address file in the data folder.
inline constexpr std::string_view kAddressFile = "mcp-address";

struct SupervisorOptions {
    // The longest wait between two looks at the settings.
    std::chrono::milliseconds wait{60'000};
    // The pause after each wait, so a burst of settings events is one restart.
    std::chrono::milliseconds pause{50};
    HttpServerOptions http;
};

// The ports tried for a first port: `first` up to, not including, first + 10, never 65535.
std::vector<std::uint16_t> port_range(std::uint16_t first);

// "http://127.0.0.1:{port}/mcp".
std::string mcp_address(std::uint16_t port);

// Writes the address file (mode 0600, through a temp file and a rename) or removes it, keeps the
// address on the engine and sends {"type":"ai"}. File errors are passed over.
void publish_mcp_address(engine::Engine& engine, const std::optional<std::string>& address);

// Keeps the MCP server in line with the settings `aiOn` and `aiPort`: starts it, restarts it on
// a port change or when it ended by itself, stops it when the AI connection is switched off.
// Runs on a thread of its own until the engine stops; the last server then runs on until this
// handle is destroyed.
class McpSupervisor {
  public:
    McpSupervisor(std::shared_ptr<engine::Engine> engine, SupervisorOptions options = {});
    ~McpSupervisor();
    McpSupervisor(const McpSupervisor&) = delete;
    McpSupervisor& operator=(const McpSupervisor&) = delete;

    // The port the running server listens on; none when none runs.
    std::optional<std::uint16_t> port() const;

  private:
    void run(engine::BroadcastReceiver<engine::EngineEvent>& events, std::stop_token stop);

    std::shared_ptr<engine::Engine> engine_;
    SupervisorOptions options_;
    mutable std::mutex mutex_;
    std::unique_ptr<McpHttpServer> server_;
    std::uint16_t started_with_ = 0;
    core::Thread thread_;
};

// Starts the supervisor for an opened and started engine.
std::unique_ptr<McpSupervisor> start_mcp_server(std::shared_ptr<engine::Engine> engine,
                                                SupervisorOptions options = {});

}  // namespace velmora::mcp
