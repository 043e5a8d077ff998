/*
 * Converts between file bytes and UTF-8 text, and keeps file names and the zoom factor within
 * bounds. Reading takes a byte-order mark off and saving puts one on, so saved text reads back
 * without a mark.
 */
#include "rules/file_rules.hpp"

#include <algorithm>

#include "velmora/core/text/utf16.hpp"
#include "velmora/core/text/utf8.hpp"

namespace velmora::desktop {

namespace {

// The units of UTF-16 bytes in the given order, decoded as core's UTF-16 reader does.
std::string decode_utf16(std::string_view bytes, bool big_endian) {
    // An odd last byte is dropped: 5 bytes give 2 units.
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        const auto a = static_cast<unsigned char>(bytes[2 * i]);
        const auto b = static_cast<unsigned char>(bytes[2 * i + 1]);
        units[i] =
            big_endian ? static_cast<char16_t>((a << 8) | b) : static_cast<char16_t>((b << 8) | a);
    }
    return core::utf16_to_string(units);
}

}  // namespace

std::string decode_text_file(std::string_view bytes) {
    if (bytes.starts_with("\xFE\xFF")) {
        return decode_utf16(bytes.substr(2), true);
    }
    if (bytes.starts_with("\xFF\xFE")) {
        return decode_utf16(bytes.substr(2), false);
    }
    // This test must come before the validity test: the mark is itself valid UTF-8 and would be
    // kept in the text.
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        return core::utf8_lossy(std::string(bytes.substr(3)));
    }
    if (core::is_valid_utf8(bytes)) {
        return std::string(bytes);
    }
    std::string out;
    // A byte from 0x80 up takes two in UTF-8, 0xE9 becoming C3 A9, so twice the size is enough.
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        core::append_utf8(out, c);  // Latin-1: each byte is the character of its value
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
    // Bytes win over text and get no mark; with neither, the result is the mark alone.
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
