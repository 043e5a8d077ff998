#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/engine/host/settings.hpp"

namespace velmora::mcp {

// Which settings switch allows a tool: 0 reads (aiRead), 1 adds and changes (aiWrite),
// 2 removes (aiRemove).
enum class PermissionGroup : std::uint8_t { read = 0, change = 1, remove = 2 };

// One argument: a trailing "?" on the name marks it optional; the type is "int", "ints", "text",
// "texts", "bool", "map" or a list of choices joined by "|".
struct ToolArg {
    std::string_view name;
    std::string_view type;
    std::string_view description;
};

struct ToolSpec {
    std::string_view name;
    std::string_view title;
    std::string_view description;
    std::span<const ToolArg> arguments;
    PermissionGroup group;
};

// The 49 tools in table order.
std::span<const ToolSpec> tool_table();
// The title of a permission group, as the refusal quotes it.
std::string_view group_title(PermissionGroup group);
// Whether the settings allow a group.
bool group_allowed(const engine::Settings& settings, PermissionGroup group);

// The tool of exactly that name.
const ToolSpec* find_tool(std::string_view name);
// The required arguments' keys, in table order.
std::vector<std::string> required_arguments(const ToolSpec& tool);
// The JSON item of one tool for `tools/list`.
nlohmann::json tool_item(const ToolSpec& tool);
// The next allowed entry at or after `position`, moving `position` past it; none at the end.
std::optional<nlohmann::json> next_listed_tool(std::size_t& position,
                                               const engine::Settings& settings);
// Every allowed tool, in table order.
nlohmann::json list_tools(const engine::Settings& settings);

}  // namespace velmora::mcp
