#pragma once

#include <memory>

#include "velmora/engine/host/engine.hpp"
#include "velmora/mcp/server/tool_host.hpp"

namespace velmora::mcp {

// The AI connection's view of the running engine: engine operations through the engine API's
// dispatcher, the storage calls through the engine's database.
std::shared_ptr<ToolHost> engine_tool_host(std::shared_ptr<engine::Engine> engine);

// The latest AI activity: stored under the settings key "ai_seen" as [client, text, at], kept
// on the engine and announced with {"type":"ai"}. Failures to store are passed over.
void note_ai_activity(engine::Engine& engine, std::string_view client, std::string_view text);

}  // namespace velmora::mcp
