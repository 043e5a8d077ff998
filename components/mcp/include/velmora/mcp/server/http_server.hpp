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
    // How long an answer may wait for the client to take any more of it before the connection is
    // closed; a client that reads slowly but steadily still gets a large answer whole.
    std::chrono::milliseconds write_stall{5'000};
    // Threads that run the tool calls and the other messages that reach the engine, one message
    // of a connection at a time: a free one takes the call that has waited longest measured in
    // the length of its connection's calls, so short calls go first and long ones still get
    // their turn.
    unsigned workers = 8;
    // Of those, how many only connections whose calls are short may take, so that a short call
    // finds one at once...
    unsigned reserved_workers = 2;
    // ...and of those, how many a connection whose calls are not known yet may take, so that a
    // client with a connection per call finds one while many new connections cannot take all.
    unsigned fresh_workers = 1;
    // A connection's calls are short while each uses less processor time than `short_call` and
    // holds its worker less than `short_hold` on average: a call that waits for a store or the
    // database's writer holds it as long as one that computes, while one that waits a little
    // for a database reader that long calls hold is still short.
    std::chrono::milliseconds short_call{10};
    std::chrono::milliseconds short_hold{100};
    // Connections served at once. A new one past it makes room by closing, first, one that has
    // been slow past its grace (its request not whole and below `slow_rate`, its answer not taken
    // for `grace`, or nothing sent `grace` after it came), the slowest first; then a kept one
    // that has waited for its next request longer than `grace`; then, when every other one is
    // inside its grace, the one that has sent nothing for longest (past a burst of those,
    // accepting then pauses a moment after each). When every one is being answered, the new
    // connection is refused with 503.
    std::size_t max_connections = 512;
    // The time a connection is given after it came, or after its last answer, before it can be
    // counted slow or idle.
    std::chrono::milliseconds grace{2'000};
    // Past its grace, a request arriving slower than this (bytes a second since its first byte)
    // is slow.
    std::size_t slow_rate = 64 * 1024;
    // Request bodies that all connections together may hold while they are read, counted as
    // their bytes arrive. A body the checks will refuse (wrong token, foreign host) is read
    // without being kept. Past seven eighths of it, the slowest holder of a large body is
    // closed; the last eighth is kept for small bodies, past which the slowest holder of any is
    // closed.
    std::size_t max_held_bytes = std::size_t{64} << 20;
    // For tests: asked each time a connection waits to be accepted; an error it gives is taken
    // as the accept's own (so a test stands for a process out of descriptors, which the
    // sanitizers of a test build cannot run in).
    std::function<std::error_code()> accept_check;
};

// What the server has done so far, for tests and benchmarks.
struct HttpServerStats {
    std::size_t connections = 0;          // open now
    std::size_t idle_connections = 0;     // of those, waiting for their next (or first) request
    std::size_t reading_connections = 0;  // of those, sending a request
    std::size_t writing_connections = 0;  // of those, being sent an answer
    std::size_t held_bytes = 0;           // of request bodies, now
    std::size_t waiting_calls = 0;        // messages waiting for a worker, now
    std::size_t running_calls = 0;        // messages on a worker, now
    bool stopping = false;                // stop() has begun: no call starts any more
    std::uint64_t accepted = 0;           // connections accepted
    std::uint64_t descriptor_waits = 0;   // accepts put off because no descriptor was left
    std::uint64_t closed_to_make_room = 0;
    std::uint64_t closed_for_bodies = 0;  // holders of bodies closed to keep within the bound
    std::uint64_t refused = 0;            // connections answered 503
};

// The MCP endpoint served on one listener bound to 127.0.0.1: "/mcp" with a bearer token and
// "/mcp/{token}", every method, bodies up to 2 MiB. The network is served by two threads of its
// own, which answer at once what needs little (pings, the checks of a small request); what
// reaches the engine runs on the workers, one tool call of a batch at a time, so a long batch
// gives way to other connections between its calls, and so do the lists, which a batch may ask
// for fifty times. Every program of the user's session can reach the endpoint: the limits above
// keep it answering the client with the token whatever the others send. Stopping (or
// destroying) the server closes its listener and every open connection.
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
