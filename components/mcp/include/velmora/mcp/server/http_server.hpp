#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>

#include "velmora/core/result.hpp"
#include "velmora/mcp/server/mcp_state.hpp"

namespace velmora::mcp {

struct HttpServerOptions {
    // How long a connection may take to send one request, from its first byte to the end of its
    // body.
    std::chrono::milliseconds read_timeout{30'000};
    // How long a kept connection may wait for its next request before it is closed.
    std::chrono::milliseconds idle_timeout{30'000};
    // Threads that run the tool calls and the other messages that reach the engine, one message
    // of a connection at a time: a free one takes the call that has waited longest measured in
    // the length of its connection's calls, so short calls go first and long ones still get
    // their turn.
    unsigned workers = 8;
    // Of those, how many only connections whose calls are short may take, so that a short call
    // finds one at once.
    unsigned reserved_workers = 2;
    // A connection's calls are short while each takes less processor time than this on average.
    std::chrono::milliseconds short_call{10};
    // Connections served at once; past it the one idle longest is closed first, then the one
    // that has taken longest sending its request, and when every one is being answered the new
    // connection is refused with 503.
    std::size_t max_connections = 128;
    // Request bodies that all connections together may hold while they are read, before any
    // check runs; a body that does not fit beside the others is refused with 503.
    std::size_t max_held_bytes = std::size_t{64} << 20;
    // For tests: asked each time a connection waits to be accepted; an error it gives is taken
    // as the accept's own (so a test stands for a process out of descriptors, which the
    // sanitizers of a test build cannot run in).
    std::function<std::error_code()> accept_check;
};

// What the server has done so far, for tests and benchmarks.
struct HttpServerStats {
    std::size_t connections = 0;          // open now
    std::size_t idle_connections = 0;     // of those, waiting for their next request
    std::size_t reading_connections = 0;  // of those, sending a request
    std::size_t held_bytes = 0;           // of request bodies, now
    std::size_t waiting_calls = 0;        // messages waiting for a worker, now
    std::size_t running_calls = 0;        // messages on a worker, now
    bool stopping = false;                // stop() has begun: no call starts any more
    std::uint64_t descriptor_waits = 0;   // accepts put off because no descriptor was left
    std::uint64_t closed_to_make_room = 0;
    std::uint64_t refused = 0;  // connections and bodies answered 503
};

// The MCP endpoint served on one listener bound to 127.0.0.1: "/mcp" with a bearer token and
// "/mcp/{token}", every method, bodies up to 2 MiB. The network is served by two threads of its
// own, which answer at once what needs no engine (pings, the lists, the checks of a small
// request); what reaches the engine runs on the workers, one message of a batch at a time, so a
// long batch gives way to other connections between its calls. Stopping (or destroying) the
// server closes its listener and every open connection.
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
    HttpServerStats stats() const;
    // Stops serving: closes the listener and every open connection, waits for running answers.
    void stop();

    struct Impl;

  private:
    explicit McpHttpServer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace velmora::mcp
