/*
 * Validates, repairs, encodes and cuts UTF-8. sequence_at judges a single position;
 * utf8_sequence_length calls it directly, while is_valid_utf8 and utf8_lossy reach it through
 * valid_prefix, which skips ASCII quickly. Its result is a length to keep or a negated length to
 * replace and is never zero, so a loop that steps by it always moves on.
 */
#include "velmora/core/text/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace velmora::core {
namespace {

// The length of the well-formed sequence at `i`, or the negative length of the maximal
// ill-formed part to replace there.
int sequence_at(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    const std::uint8_t b0 = byte(i);
    if (b0 < 0x80) {
        return 1;
    }
    int length = 0;
    // Bounds for the second byte only. E0 and F0 narrow them to refuse overlong forms, ED to
    // refuse surrogates and F4 to refuse values above U+10FFFF.
    std::uint8_t lo = 0x80;
    std::uint8_t hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        if (b0 == 0xE0) {
            lo = 0xA0;
        } else if (b0 == 0xED) {
            hi = 0x9F;
        }
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        if (b0 == 0xF0) {
            lo = 0x90;
        } else if (b0 == 0xF4) {
            hi = 0x8F;
        }
    } else {
        // Stray continuation bytes, C0, C1 and F5 to FF cannot start a sequence; each is replaced
        // alone.
        return -1;
    }
    for (int k = 1; k < length; ++k) {
        if (i + k >= s.size()) {
            return -k;
        }
        const std::uint8_t b = byte(i + k);
        const std::uint8_t min = k == 1 ? lo : 0x80;
        const std::uint8_t max = k == 1 ? hi : 0xBF;
        // The k bytes before this one form the ill-formed part, and this byte is judged afresh: E2
        // 82 41 gives -2, and 41 survives as the letter A.
        if (b < min || b > max) {
            return -k;
        }
    }
    return length;
}

// The length of the well-formed start of the text. Runs of ASCII, most of what the stores send,
// are passed over eight bytes at a time.
std::size_t valid_prefix(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        while (i + 8 <= s.size()) {
            std::uint64_t word = 0;
            // memcpy allows any alignment, and the mask tests the high bit of all eight bytes, so
            // byte order does not matter.
            std::memcpy(&word, s.data() + i, 8);
            if (word & 0x8080808080808080ull)
                break;
            i += 8;
        }
        if (i == s.size())
            break;
        const int n = sequence_at(s, i);
        if (n < 0) {
            break;
        }
        i += static_cast<std::size_t>(n);
    }
    return i;
}

}  // namespace

// Expects a Unicode scalar value and picks the shortest form: U+20AC becomes E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string first_chars(std::string_view s, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t count = 0; i < s.size() && count < n; ++count) {
        (void)next_char(s, i);  // only the position is wanted
    }
    return std::string(s.substr(0, i));
}

std::size_t whole_chars_length(std::string_view s) {
    const std::size_t start = char_start_before(s, s.size());
    if (start == s.size()) {
        return s.size();
    }
    const auto lead = static_cast<std::uint8_t>(s[start]);
    // The lead byte tells how long the last character should be. After E2 three bytes are wanted,
    // so if only two are there the length stops before the E2.
    const std::size_t wanted = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    return s.size() - start < wanted ? start : s.size();
}

bool is_ascii(std::string_view s) {
    for (unsigned char c : s) {
        if (c >= 0x80) {
            return false;
        }
    }
    return true;
}

// `i` must be below s.size(), as sequence_at reads that byte at once.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
    const int n = sequence_at(s, i);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

bool is_valid_utf8(std::string_view s) {
    return valid_prefix(s) == s.size();
}

std::string utf8_lossy(std::string bytes) {
    std::size_t i = valid_prefix(bytes);
    if (i == bytes.size()) {
        return bytes;  // already valid: the common case costs one pass and no copy
    }
    std::string out;
    out.reserve(bytes.size() + 16);
    out.append(bytes, 0, i);
    while (i < bytes.size()) {
        const int n = sequence_at(bytes, i);
        if (n > 0) {
            out.append(bytes, i, static_cast<std::size_t>(n));
            i += static_cast<std::size_t>(n);
        } else {
            // One replacement stands for the whole ill-formed part, not for each of its bytes.
            out += kReplacementCharacter;
            i += static_cast<std::size_t>(-n);
        }
    }
    return out;
}

}  // namespace velmora::core
