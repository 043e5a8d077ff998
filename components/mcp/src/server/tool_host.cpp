/*
 * Runs an operation through `call` and gives the answer back as compact JSON text, replacing
 * invalid UTF-8 instead of throwing; errors pass through.
 */
#include "velmora/mcp/server/tool_host.hpp"

#include <nlohmann/json.hpp>

namespace velmora::mcp {

engine::ApiResult<std::string> ToolHost::call_text(std::string_view operation,
                                                   nlohmann::json args) {
    auto value = call(operation, std::move(args));
    if (!value)
        return std::unexpected(std::move(value.error()));
    return value->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace velmora::mcp
