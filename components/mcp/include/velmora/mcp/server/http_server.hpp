#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <system_error>

#include "velmora/core/result.hpp"
#include "velmora/mcp/server/mcp_state.hpp"

namespace velmora::mcp {

struct HttpServerOptions {
    // How long a connection may take to send one request, from its first byte (or from the end
    // of the previous answer on a kept connection) to the end of its body.
    std::chrono::milliseconds read_timeout{30'000};
    // Threads that run the tool calls and other answers.
    unsigned workers = 8;
};

// The MCP endpoint served on one listener bound to 127.0.0.1: "/mcp" with a bearer token and
// "/mcp/{token}", every method, bodies up to 2 MiB. Stopping (or destroying) the server closes
// its listener and every open connection.
class McpHttpServer {
  public:
    // Binds 127.0.0.1:port; the error when the port cannot be opened.
    static core::Result<std::unique_ptr<McpHttpServer>, std::error_code> open(
        std::uint16_t port, McpState state, HttpServerOptions options = {});
    ~McpHttpServer();

    // The port bound.
    std::uint16_t port() const;
    // Whether serving has ended by itself (the listener failed).
    bool finished() const;
    // Stops serving: closes the listener and every open connection, waits for running answers.
    void stop();

    struct Impl;

  private:
    explicit McpHttpServer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace velmora::mcp
