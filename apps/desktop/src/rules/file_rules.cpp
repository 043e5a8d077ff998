#include "rules/file_rules.hpp"

#include <algorithm>

namespace velmora::desktop {

namespace {

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string decode_utf16(std::string_view bytes, bool big_endian) {
    std::string out;
    std::size_t units = bytes.size() / 2;
    auto unit = [&](std::size_t i) -> char16_t {
        auto a = static_cast<unsigned char>(bytes[2 * i]);
        auto b = static_cast<unsigned char>(bytes[2 * i + 1]);
        return big_endian ? static_cast<char16_t>((a << 8) | b)
                          : static_cast<char16_t>((b << 8) | a);
    };
    for (std::size_t i = 0; i < units; ++i) {
        char16_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            char16_t low = unit(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                append_utf8(out,
                            0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        if (u >= 0xD800 && u <= 0xDFFF) {
            append_utf8(out, 0xFFFD);
        } else {
            append_utf8(out, u);
        }
    }
    return out;
}

// The length of the valid UTF-8 sequence at `i`, or 0 when it is not valid.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t n;
    char32_t min;
    char32_t cp;
    if (c < 0x80)
        return 1;
    if ((c & 0xE0) == 0xC0) {
        n = 2;
        min = 0x80;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3;
        min = 0x800;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4;
        min = 0x10000;
        cp = c & 0x07;
    } else
        return 0;
    if (i + n > s.size())
        return 0;
    for (std::size_t k = 1; k < n; ++k) {
        auto t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (t & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

std::string utf8_replacing(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = utf8_sequence(s, i);
        if (n == 0) {
            append_utf8(out, 0xFFFD);
            ++i;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = utf8_sequence(s, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

}  // namespace

std::string decode_text_file(std::string_view bytes) {
    if (bytes.starts_with("\xFE\xFF")) {
        return decode_utf16(bytes.substr(2), true);
    }
    if (bytes.starts_with("\xFF\xFE")) {
        return decode_utf16(bytes.substr(2), false);
    }
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        return utf8_replacing(bytes.substr(3));
    }
    if (valid_utf8(bytes)) {
        return std::string(bytes);
    }
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        append_utf8(out, c);
    }
    return out;
}

std::string clean_file_name(std::string_view name) {
    std::string out(name);
    std::ranges::replace_if(
        out, [](char c) { return c == '/' || c == ':' || c == '\\'; }, '-');
    return out;
}

std::string saved_file_content(const std::optional<std::string>& text,
                               const std::optional<std::vector<std::uint8_t>>& bytes) {
    if (bytes) {
        return std::string(bytes->begin(), bytes->end());
    }
    std::string out = "\xEF\xBB\xBF";
    if (text) {
        std::string_view body = *text;
        if (body.starts_with("\xEF\xBB\xBF")) {
            body.remove_prefix(3);
        }
        out.append(body);
    }
    return out;
}

double clamp_zoom(double to) {
    if (!(to >= 0.8)) {
        return 0.8;  // NaN too
    }
    return std::min(to, 2.0);
}

}  // namespace velmora::desktop
