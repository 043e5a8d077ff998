/*
 * Text helpers for tool arguments and limits, working on UTF-8. Each one reads a view and returns
 * a new value, so the input is left untouched and no state is shared.
 */
#include "velmora/mcp/tools/text_rules.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "velmora/core/text/text.hpp"
#include "velmora/core/text/utf8.hpp"

namespace velmora::mcp {

std::string trimmed(std::string_view text) {
    return std::string(core::trim_white_space(text));
}

std::string lowercased(std::string_view text) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root locale keeps the result the same on every machine; under Turkish rules "I" would
    // become a dotless "ı" and country codes would no longer match.
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::size_t char_count(std::string_view text) {
    return core::scalar_count(text);
}

std::string without_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t start = i;
        char32_t c = core::next_char(text, i);
        // Tabs and line breaks fall in the first range, so they are removed too, and the words
        // around them are joined: "a\tb" becomes "ab".
        if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) {
            continue;
        }
        // next_char has moved `i` past the character, so this copies its original bytes without
        // encoding it again.
        out.append(text.substr(start, i - start));
    }
    return out;
}

}  // namespace velmora::mcp
