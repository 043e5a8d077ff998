#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "velmora/core/result.hpp"
#include "velmora/mcp/server/mcp_state.hpp"
#include "velmora/mcp/server/tool_host.hpp"

namespace velmora::mcp {

// What a tool ends with: its JSON answer, or a refusal or failure text for the agent.
using ToolAnswer = core::Result<nlohmann::json, std::string>;

// The method `tools/call`: looks the tool up, checks its permission group and required
// arguments, notes the use, runs it and wraps the outcome as a ToolResult. The error is the
// message of the -32602 answer for a tool that is not in the catalogue.
core::Result<nlohmann::json, std::string> tools_call(const nlohmann::json& params,
                                                     const std::string& client,
                                                     const McpState& state);

// The frame every tool runs in: loads the library, then runs the tool of that name.
ToolAnswer call_tool(const std::string& client, std::string_view tool, const nlohmann::json& args,
                     ToolHost& host);

// A ToolResult: the answer as compact JSON text (and, for an object, as structured content), or
// the failure text with isError true.
nlohmann::json tool_result(const ToolAnswer& answer);

}  // namespace velmora::mcp
