#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::core {

// Decodes UTF-16 code units (machine order, no byte-order mark) into UTF-8. A surrogate that is
// not part of a high-low pair becomes U+FFFD; the unit after an unpaired high surrogate is decoded
// on its own.
std::string utf16_to_string(std::u16string_view units);

// The number of UTF-16 code units of a UTF-8 text: 2 for a character above U+FFFF, 1 for every
// other character (an ill-formed byte counts as one U+FFFD).
std::size_t utf16_length(std::string_view text);

}  // namespace velmora::core
