/*
 * Converts UTF-16 to UTF-8, with U+FFFD for each unpaired surrogate, and counts the UTF-16 units
 * that a UTF-8 text would need.
 */
#include "velmora/core/text/utf16.hpp"

#include "velmora/core/text/utf8.hpp"

namespace velmora::core {

std::string utf16_to_string(std::u16string_view units) {
    std::string out;
    out.reserve(units.size() * 3 / 2);
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char32_t u = units[i];
        if (u < 0xD800 || u > 0xDFFF) {
            append_utf8(out, u);
        } else if (u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
                   units[i + 1] <= 0xDFFF) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0x3D * 0x400 + 0x200 =
            // 0x1F600.
            append_utf8(out, 0x10000 + (u - 0xD800) * 0x400 + (units[i + 1] - 0xDC00));
            ++i;
        } else {
            append_utf8(out, U'\uFFFD');
        }
    }
    return out;
}

std::size_t utf16_length(std::string_view text) {
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        units += next_char(text, i) > 0xFFFF ? 2 : 1;
    }
    return units;
}

}  // namespace velmora::core
