#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "velmora/core/text/utf8.hpp"

namespace velmora::mcp {

// The text with every Unicode white-space character removed at both ends.
std::string trimmed(std::string_view text);
// The full Unicode lower-case mapping of the text.
std::string lowercased(std::string_view text);
// The first `n` characters; a shorter text whole.
using core::first_chars;
// The number of characters (Unicode scalar values).
std::size_t char_count(std::string_view text);
// The text without the control characters U+0000 to U+001F and U+007F to U+009F.
std::string without_controls(std::string_view text);

}  // namespace velmora::mcp
