#pragma once

#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/core/json/strict_json.hpp"

namespace velmora::mcp {

// The deepest nesting of arrays and objects that a message may have: the limit of every reader
// of outside JSON.
inline constexpr std::size_t kMaxJsonDepth = core::kMaxJsonDepth;

// Parses one JSON value; none when the text is not JSON (an empty text included), is not UTF-8
// or nests arrays and objects more than kMaxJsonDepth deep.
std::optional<nlohmann::json> parse_json(std::string_view text);

// Compact JSON (no blanks, no line breaks); objects come out with their keys in ascending byte
// order. Bytes that are not UTF-8 are written as U+FFFD.
std::string compact(const nlohmann::json& value);

// compact() of an answer message (or of a batch of them), written without serialising a tool
// result's structured content again: its first content item's text is already that content's
// compact form (as `tool_result` makes it), so it is written as it stands.
std::string compact_answer(const nlohmann::json& message);

}  // namespace velmora::mcp
