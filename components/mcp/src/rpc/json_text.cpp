#include "velmora/mcp/rpc/json_text.hpp"

#include <nlohmann/json.hpp>
#include <utility>

#include "velmora/core/strict_json_value.hpp"

namespace velmora::mcp {

std::optional<nlohmann::json> parse_json(std::string_view text) {
    auto parsed = core::parse_json_value(text);
    if (!parsed) {
        return std::nullopt;
    }
    return std::move(*parsed);
}

std::string compact(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace velmora::mcp
