/*
 * Keeps a mutex-guarded list of sessions in order of arrival, bounded by evicting from the front.
 */
#include "velmora/mcp/server/mcp_state.hpp"

namespace velmora::mcp {

void SessionList::add(McpSession session) {
    std::lock_guard lock(mutex_);
    if (sessions_.size() >= kMaxSessions) {
        // Oldest by arrival, not by use: lookups never move a session.
        sessions_.pop_front();
    }
    sessions_.push_back(std::move(session));
}

std::optional<std::string> SessionList::client_of(std::string_view id) const {
    std::lock_guard lock(mutex_);
    for (const auto& session : sessions_) {
        if (session.id == id) {
            // Returned by value, so it stays valid after eviction.
            return session.client;
        }
    }
    return std::nullopt;
}

std::size_t SessionList::size() const {
    std::lock_guard lock(mutex_);
    return sessions_.size();
}

}  // namespace velmora::mcp
