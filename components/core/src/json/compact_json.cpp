/*
 * Turns strings and doubles into compact JSON text. `append_json_string` adds a quoted, escaped
 * string to the caller's buffer, while `json_double` returns a new string built from the shortest
 * digits that read back as the same value. Neither reports an error: bytes that do not form UTF-8
 * are replaced, and numbers JSON cannot express become null.
 */
#include "velmora/core/json/compact_json.hpp"

#include <charconv>
#include <cmath>

#include "velmora/core/text/utf8.hpp"

namespace velmora::core {

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            std::size_t len = utf8_sequence_length(text, i);
            // Only this one byte is replaced and scanning resumes at the next, so two bad bytes in
            // a row give two replacement characters.
            if (len == 0) {
                out += kReplacementCharacter;
                ++i;
            } else {
                out.append(text.substr(i, len));
                i += len;
            }
            continue;
        }
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 0xF];
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++i;
    }
    out += '"';
}

std::string json_double(double value) {
    if (!std::isfinite(value))
        return "null";
    // Shortest digits and exponent from the scientific form, then laid out as ryu does.
    char buf[64];
    // A double takes at most 24 characters in this form, so the buffer cannot run out.
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
    std::string out;
    if (!sci.empty() && sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    auto e = sci.find('e');
    std::string digits;
    for (char ch : sci.substr(0, e))
        if (ch != '.')
            digits += ch;
    int exp10 = 0;
    // `from_chars` accepts a minus sign but refuses a plus, so the plus is stepped over.
    std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(),
                    exp10);
    if (digits == "0")
        return out + "0.0";
    int length = static_cast<int>(digits.size());
    int k = exp10 - (length - 1);  // value = digits * 10^k
    int kk = length + k;           // 10^(kk-1) <= value < 10^kk
    // 1e15 has k = 15 and kk = 16 and gives 1000000000000000.0; 1e16 has kk = 17 and ends up as
    // 1e16.
    if (k >= 0 && kk <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(k), '0');
        out += ".0";
    } else if (kk > 0 && kk <= 16) {
        out += digits.substr(0, static_cast<std::size_t>(kk));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(kk));
    } else if (kk > -5 && kk <= 0) {
        // 0.00001 has kk = -4, so four zeros precede its digit; 0.000001 has kk = -5 and gives
        // 1e-6.
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out += digits;
    } else {
        out += digits[0];
        if (length > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += std::to_string(kk - 1);
    }
    return out;
}

}  // namespace velmora::core
