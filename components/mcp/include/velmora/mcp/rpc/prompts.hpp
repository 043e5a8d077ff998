#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

namespace velmora::mcp {

// The four prompts in table order, each with its two arguments.
nlohmann::json list_prompts();

// The prompt of that exact name filled with the `app` and `country` of `arguments`; none when
// no prompt has the name.
std::optional<nlohmann::json> get_prompt(std::string_view name, const nlohmann::json& arguments);

}  // namespace velmora::mcp
