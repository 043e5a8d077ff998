#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/mcp/server/tool_host.hpp"

namespace velmora::mcp {

// One MCP session: the id sent as `mcp-session-id` and the client's display name.
struct McpSession {
    std::string id;
    std::string client;
};

// The sessions of one running server, oldest first, behind one mutex. Holds at most 101.
class SessionList {
  public:
    static constexpr std::size_t kMaxSessions = 101;

    // Adds a session at the end, first dropping the oldest when the list is full.
    void add(McpSession session);
    // The client of the oldest session with exactly that id.
    std::optional<std::string> client_of(std::string_view id) const;
    std::size_t size() const;

  private:
    mutable std::mutex mutex_;
    std::deque<McpSession> sessions_;
};

// What every request of one running server shares: the engine (through its host) and the
// session list. Made anew, with an empty list, at every start of a server.
struct McpState {
    std::shared_ptr<ToolHost> host;
    std::shared_ptr<SessionList> sessions = std::make_shared<SessionList>();
};

}  // namespace velmora::mcp
