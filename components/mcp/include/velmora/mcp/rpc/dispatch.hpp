#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/mcp/server/mcp_state.hpp"

namespace velmora::mcp {

// The protocol versions the server speaks, newest first.
inline constexpr std::string_view kProtocolVersions[] = {"2025-11-25", "2025-06-18", "2025-03-26",
                                                         "2024-11-05"};

// {"error":{"code","message"},"id","jsonrpc":"2.0"}.
nlohmann::json rpc_error(const nlohmann::json& id, std::int64_t code, std::string_view message);

// 32 lower-case letters, each drawn uniformly from the operating system's secure random source.
std::string random_session_id();

// Answers one JSON-RPC message; none for a notification (not an object, or without `id`).
// `client` is the request's client name; an `initialize` puts the new session's id in
// `new_session`.
std::optional<nlohmann::json> dispatch_message(const nlohmann::json& message, const McpState& state,
                                               const std::string& client,
                                               std::optional<std::string>& new_session);

}  // namespace velmora::mcp
