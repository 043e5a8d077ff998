#pragma once

// An engine answer read once from its text (simdjson's parsed tape), for the tools that take a
// few parts of a large answer: only the parts taken become JSON values.
#include <simdjson.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace velmora::mcp {

// The part as a JSON value, as parsing its text would give it.
nlohmann::json json_value(simdjson::dom::element part);

// The member of an object, none when the part is no object or lacks it.
std::optional<simdjson::dom::element> part_member(simdjson::dom::element part,
                                                  std::string_view key);

// The member as a JSON value, null when there is none (as `member` reads a value).
nlohmann::json member_value(simdjson::dom::element part, std::string_view key);

// The member when it is a list, else an empty list: its entries are walked without a value.
simdjson::dom::array list_part(simdjson::dom::element part, std::string_view key);

}  // namespace velmora::mcp
