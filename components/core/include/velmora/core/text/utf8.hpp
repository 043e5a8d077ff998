#pragma once

// UTF-8: decoding one character, encoding one, checking a text and repairing it. The one place
// where the layers read and write UTF-8 by hand; ill-formed input never stops a reader.

#include <unicode/utf8.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::core {

// U+FFFD, the character that stands for bytes that are not UTF-8, as UTF-8.
inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Decodes the character at `i` and moves `i` past it; an ill-formed sequence gives U+FFFD and
// moves past its maximal ill-formed part. `i` must be below the text's size.
inline char32_t next_char(std::string_view s, std::size_t& i) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    if (p[i] < 0x80) {
        return p[i++];
    }
    int32_t pos = static_cast<int32_t>(i);
    UChar32 c;
    U8_NEXT(p, pos, static_cast<int32_t>(s.size()), c);
    i = static_cast<std::size_t>(pos);
    return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

// True at the text's end and where a character starts: a place where the text can be cut
// without splitting a character (a byte 10xxxxxx continues the one before it).
inline bool is_char_start(std::string_view s, std::size_t i) {
    return i >= s.size() || (static_cast<std::uint8_t>(s[i]) & 0xC0) != 0x80;
}

// The start of the character that ends at `end` (`end` itself at 0): `end` stepped back over
// the bytes that continue a character.
inline std::size_t char_start_before(std::string_view s, std::size_t end) {
    std::size_t i = end;
    while (i > 0 && !is_char_start(s, --i)) {
    }
    return i;
}

// The first `n` characters of the text as `next_char` reads them (each ill-formed part one); a
// shorter text whole.
std::string first_chars(std::string_view s, std::size_t n);

// The text without a character cut off at its end: when its last bytes start a sequence that
// the text does not hold whole, the length before them; else its length. No allocation, so a
// signal handler may call it.
std::size_t whole_chars_length(std::string_view s);

// Appends a Unicode scalar value as UTF-8.
void append_utf8(std::string& out, char32_t c);

// True when every byte is below 0x80.
bool is_ascii(std::string_view s);

// The length (1 to 4) of the well-formed sequence that starts at `i`, or 0 when the bytes there
// are not one (no over-long forms, no surrogates, nothing above U+10FFFF, nothing cut off).
std::size_t utf8_sequence_length(std::string_view s, std::size_t i);

// True when the whole text is well-formed UTF-8.
bool is_valid_utf8(std::string_view s);

// The bytes read as UTF-8 with every ill-formed sequence replaced by U+FFFD (each maximal
// ill-formed part gives one replacement, as the Unicode standard recommends). A well-formed text
// comes back as it is, without a copy.
std::string utf8_lossy(std::string bytes);

}  // namespace velmora::core
