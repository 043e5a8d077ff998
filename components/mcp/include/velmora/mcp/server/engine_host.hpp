#pragma once

#include <memory>

#include "velmora/engine/host/engine.hpp"
#include "velmora/mcp/server/tool_host.hpp"

namespace velmora::mcp {

// The AI connection's view of the running engine: engine operations through the engine API's
// dispatcher, the storage calls through the engine's database.
std::shared_ptr<ToolHost> engine_tool_host(std::shared_ptr<engine::Engine> engine);

}  // namespace velmora::mcp
