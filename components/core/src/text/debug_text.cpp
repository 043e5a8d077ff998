/*
 * Turns UTF-8 text into a double-quoted form in which characters that would not be seen appear as
 * escapes. debug_quoted decodes one character at a time and gives the quote, the backslash and
 * four control characters short escapes. For the rest it asks shown_as_is whether to copy the
 * character or write its code point in hexadecimal.
 */
#include "velmora/core/text/debug_text.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "velmora/core/text/utf8.hpp"

namespace velmora::core {
namespace {

// Characters that show as themselves: printable ASCII, and beyond it every character that is not
// a control, format, surrogate, private-use, unassigned or separator character or a combining
// one.
bool shown_as_is(char32_t c) {
    // ASCII is settled by range alone: the plain space passes here, although non-ASCII spaces are
    // refused further down, and 0x7F is a control character.
    if (c < 0x80) {
        return c >= 0x20 && c < 0x7F;
    }
    const auto ch = static_cast<UChar32>(c);
    // These characters attach to the one before them, so a text that starts with one would alter
    // the opening quote.
    if (u_hasBinaryProperty(ch, UCHAR_GRAPHEME_EXTEND)) {
        return false;
    }
    switch (u_charType(ch)) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
        case U_SPACE_SEPARATOR:
            return false;
        default:
            return true;
    }
}

}  // namespace

std::string debug_quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    std::size_t i = 0;
    while (i < text.size()) {
        const char32_t c = next_char(text, i);
        switch (c) {
            case U'"':
                out += "\\\"";
                break;
            case U'\\':
                out += "\\\\";
                break;
            case U'\0':
                out += "\\0";
                break;
            case U'\t':
                out += "\\t";
                break;
            case U'\r':
                out += "\\r";
                break;
            case U'\n':
                out += "\\n";
                break;
            default:
                if (shown_as_is(c)) {
                    append_utf8(out, c);
                } else {
                    out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
                }
        }
    }
    out.push_back('"');
    return out;
}

}  // namespace velmora::core
