#pragma once

// JSON values from outside as whole documents: parsed with the nesting limit of every outside
// reader (kMaxJsonDepth), and an already parsed value measured against the same limit.

#include <nlohmann/json_fwd.hpp>
#include <string_view>

#include "velmora/core/json/strict_json.hpp"
#include "velmora/core/result.hpp"

namespace velmora::core {

// The reason a value nested too deep is refused with: "recursion limit exceeded".
inline constexpr std::string_view kTooDeepMessage = "recursion limit exceeded";

// Parses one JSON value (only white space around it). Refused with the parser's message when the
// text is not JSON (the empty text included) or not UTF-8, and with kTooDeepMessage as soon as
// arrays and objects nest deeper than kMaxJsonDepth (nothing deeper is built). Never throws.
Result<nlohmann::json, JsonReadError> parse_json_value(std::string_view text);

// Whether `value` nests arrays and objects deeper than kMaxJsonDepth. Walks without recursion
// and stops at the first container past the limit, so a value of any depth is measured safely.
bool json_too_deep(const nlohmann::json& value);

}  // namespace velmora::core
