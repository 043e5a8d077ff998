#include "velmora/db/library/app_info.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velmora/core/debug_text.hpp"
#include "velmora/core/store.hpp"

namespace velmora::db {

using core::AppInfo;
using core::Category;
using core::StarCounts;
using core::Store;

std::string AppInfoReadError::text() const {
    return fmt::format("{} at line {} column {}", message, line, column);
}

// ---------------------------------------------------------------------------------------------
// Writing

namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when the bytes there are not one.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = byte(i);
    if (c < 0x80)
        return 1;
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (i + len > s.size())
        return 0;
    for (std::size_t k = 1; k < len; ++k) {
        unsigned char cc = byte(i + k);
        if ((cc & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    if (len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)))
        return 0;
    if (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))
        return 0;
    return len;
}

void append_u64(std::string& out, std::uint64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void append_opt_string(std::string& out, const std::optional<std::string>& v) {
    if (v)
        append_json_string(out, *v);
    else
        out += "null";
}

void append_opt_u64(std::string& out, const std::optional<std::uint64_t>& v) {
    if (v)
        append_u64(out, *v);
    else
        out += "null";
}

void append_list(std::string& out, const std::vector<std::string>& items) {
    out += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i)
            out += ',';
        append_json_string(out, items[i]);
    }
    out += ']';
}

void append_stars(std::string& out, const StarCounts& stars) {
    out += '[';
    for (std::size_t i = 0; i < stars.size(); ++i) {
        if (i)
            out += ',';
        append_u64(out, stars[i]);
    }
    out += ']';
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            std::size_t len = utf8_sequence(text, i);
            if (len == 0) {
                out += "\xEF\xBF\xBD";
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
    std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(),
                    exp10);
    if (digits == "0")
        return out + "0.0";
    int length = static_cast<int>(digits.size());
    int k = exp10 - (length - 1);  // value = digits * 10^k
    int kk = length + k;           // 10^(kk-1) <= value < 10^kk
    if (k >= 0 && kk <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(k), '0');
        out += ".0";
    } else if (kk > 0 && kk <= 16) {
        out += digits.substr(0, static_cast<std::size_t>(kk));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(kk));
    } else if (kk > -5 && kk <= 0) {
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

std::string stars_json(const StarCounts& stars) {
    std::string out;
    append_stars(out, stars);
    return out;
}

std::string string_list_json(const std::vector<std::string>& items) {
    std::string out;
    append_list(out, items);
    return out;
}

std::string app_info_json(const AppInfo& a) {
    std::string out;
    out.reserve(512 + (a.description ? a.description->size() : 0));
    out += "{\"store\":";
    out += a.store == Store::play ? "\"play\"" : "\"ios\"";
    out += ",\"key\":";
    append_json_string(out, a.key);
    out += ",\"name\":";
    append_json_string(out, a.name);
    out += ",\"subtitle\":";
    append_opt_string(out, a.subtitle);
    out += ",\"developer\":";
    append_json_string(out, a.developer);
    out += ",\"developerId\":";
    append_opt_string(out, a.developer_id);
    out += ",\"icon\":";
    append_opt_string(out, a.icon);
    out += ",\"url\":";
    append_opt_string(out, a.url);
    out += ",\"price\":";
    append_opt_string(out, a.price);
    out += ",\"rating\":";
    if (a.rating && std::isfinite(*a.rating))
        out += json_double(*a.rating);
    else
        out += "null";
    out += ",\"ratings\":";
    append_opt_u64(out, a.ratings);
    out += ",\"stars\":";
    if (a.stars)
        append_stars(out, *a.stars);
    else
        out += "null";
    out += ",\"categories\":[";
    for (std::size_t i = 0; i < a.categories.size(); ++i) {
        if (i)
            out += ',';
        out += "{\"id\":";
        append_json_string(out, a.categories[i].id);
        out += ",\"name\":";
        append_json_string(out, a.categories[i].name);
        out += '}';
    }
    out += "],\"tags\":";
    append_list(out, a.tags);
    out += ",\"version\":";
    append_opt_string(out, a.version);
    out += ",\"updated\":";
    append_opt_string(out, a.updated);
    out += ",\"released\":";
    append_opt_string(out, a.released);
    out += ",\"description\":";
    append_opt_string(out, a.description);
    out += ",\"whatsNew\":";
    append_opt_string(out, a.whats_new);
    out += ",\"screenshots\":";
    append_list(out, a.screenshots);
    out += ",\"ipadScreenshots\":";
    append_list(out, a.ipad_screenshots);
    out += ",\"languages\":";
    append_list(out, a.languages);
    out += ",\"sizeBytes\":";
    append_opt_u64(out, a.size_bytes);
    out += ",\"installs\":";
    append_opt_string(out, a.installs);
    out += ",\"bundleId\":";
    append_opt_string(out, a.bundle_id);
    out += ",\"minOs\":";
    append_opt_string(out, a.min_os);
    out += ",\"age\":";
    append_opt_string(out, a.age);
    out += ",\"iap\":";
    out += a.iap ? (*a.iap ? "true" : "false") : "null";
    out += '}';
    return out;
}

// ---------------------------------------------------------------------------------------------
// Reading

namespace {

// A reading failure inside the reader; caught at the entry and never leaves this file.
struct Failure {
    AppInfoReadError error;
};

// A scalar JSON value read where another kind was expected, described for the message.
struct Unexpected {
    std::string text;
};

// The number forms JSON allows, as the reader classifies them.
struct Number {
    enum class Kind { unsigned_int, signed_int, floating } kind;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;

    double as_double() const {
        switch (kind) {
            case Kind::unsigned_int:
                return static_cast<double>(u);
            case Kind::signed_int:
                return static_cast<double>(i);
            case Kind::floating:
                return f;
        }
        return f;
    }
    std::string describe() const {
        switch (kind) {
            case Kind::unsigned_int:
                return fmt::format("integer `{}`", u);
            case Kind::signed_int:
                return fmt::format("integer `{}`", i);
            case Kind::floating:
                return fmt::format("floating point `{}`", json_double(f));
        }
        return {};
    }
};

constexpr int max_depth = 128;

class Reader {
  public:
    explicit Reader(std::string_view text) : s_(text) {}

    AppInfo read_document() {
        AppInfo info = read_app_info();
        if (skip_ws())
            fail_peek("trailing characters");
        return info;
    }

  private:
    std::string_view s_;
    std::size_t i_ = 0;
    int depth_ = max_depth;

    // ---- positions and errors

    AppInfoReadError at(std::size_t index, std::string message) const {
        std::size_t line = 1;
        std::size_t start = 0;
        for (std::size_t k = 0; k < index; ++k) {
            if (s_[k] == '\n') {
                ++line;
                start = k + 1;
            }
        }
        return {std::move(message), line, index - start};
    }
    [[noreturn]] void fail(std::string message) const { throw Failure{at(i_, std::move(message))}; }
    [[noreturn]] void fail_peek(std::string message) const {
        throw Failure{at(std::min(s_.size(), i_ + 1), std::move(message))};
    }
    [[noreturn]] void invalid_type(const std::string& found, std::string_view expected) const {
        fail(fmt::format("invalid type: {}, expected {}", found, expected));
    }

    // ---- lexical helpers

    // Skips JSON white space; returns whether a character follows.
    bool skip_ws() {
        while (i_ < s_.size()) {
            char c = s_[i_];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                return true;
            ++i_;
        }
        return false;
    }
    char peek() const { return s_[i_]; }

    void ident(std::string_view rest) {
        for (char want : rest) {
            if (i_ >= s_.size())
                fail("EOF while parsing a value");
            char got = s_[i_++];
            if (got != want)
                fail("expected ident");
        }
    }

    void enter() {
        if (--depth_ == 0)
            fail("recursion limit exceeded");
    }
    void leave() { ++depth_; }

    static int hex_value(char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    std::uint32_t read_hex4() {
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            if (i_ >= s_.size())
                fail("EOF while parsing a string");
            int h = hex_value(s_[i_++]);
            if (h < 0)
                fail("invalid escape");
            v = (v << 4) | static_cast<std::uint32_t>(h);
        }
        return v;
    }

    static void append_utf8(std::string& out, std::uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // Reads a string whose opening quote is the next character.
    std::string read_string_body() {
        ++i_;  // opening quote
        std::string out;
        for (;;) {
            if (i_ >= s_.size())
                fail("EOF while parsing a string");
            unsigned char c = static_cast<unsigned char>(s_[i_]);
            if (c == '"') {
                ++i_;
                return out;
            }
            if (c == '\\') {
                ++i_;
                if (i_ >= s_.size())
                    fail("EOF while parsing a string");
                char e = s_[i_++];
                switch (e) {
                    case '"':
                        out += '"';
                        break;
                    case '\\':
                        out += '\\';
                        break;
                    case '/':
                        out += '/';
                        break;
                    case 'b':
                        out += '\b';
                        break;
                    case 'f':
                        out += '\f';
                        break;
                    case 'n':
                        out += '\n';
                        break;
                    case 'r':
                        out += '\r';
                        break;
                    case 't':
                        out += '\t';
                        break;
                    case 'u': {
                        std::uint32_t cp = read_hex4();
                        if (cp >= 0xDC00 && cp <= 0xDFFF)
                            fail("lone leading surrogate in hex escape");
                        if (cp >= 0xD800 && cp <= 0xDBFF) {
                            if (i_ + 1 >= s_.size() || s_[i_] != '\\' || s_[i_ + 1] != 'u')
                                fail("unexpected end of hex escape");
                            i_ += 2;
                            std::uint32_t low = read_hex4();
                            if (low < 0xDC00 || low > 0xDFFF)
                                fail("lone leading surrogate in hex escape");
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                        }
                        append_utf8(out, cp);
                        break;
                    }
                    default:
                        fail("invalid escape");
                }
                continue;
            }
            if (c < 0x20) {
                ++i_;
                fail("control character (\\u0000-\\u001F) found while parsing a string");
            }
            if (c >= 0x80) {
                std::size_t len = utf8_sequence(s_, i_);
                if (len == 0) {
                    ++i_;
                    fail("invalid unicode code point");
                }
                out.append(s_.substr(i_, len));
                i_ += len;
                continue;
            }
            out += static_cast<char>(c);
            ++i_;
        }
    }

    // Reads a number whose first character ('-' or a digit) is next.
    Number read_number() {
        std::size_t start = i_;
        bool negative = false;
        if (s_[i_] == '-') {
            negative = true;
            ++i_;
        }
        if (i_ >= s_.size())
            fail("EOF while parsing a value");
        char first = s_[i_];
        if (first < '0' || first > '9')
            fail_peek("invalid number");
        ++i_;
        if (first == '0') {
            if (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9')
                fail_peek("invalid number");
        } else {
            while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9')
                ++i_;
        }
        std::size_t int_end = i_;
        bool is_float = false;
        if (i_ < s_.size() && s_[i_] == '.') {
            is_float = true;
            ++i_;
            if (i_ >= s_.size() || s_[i_] < '0' || s_[i_] > '9') {
                if (i_ >= s_.size())
                    fail("EOF while parsing a value");
                fail_peek("invalid number");
            }
            while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9')
                ++i_;
        }
        bool has_exponent = false;
        bool negative_exponent = false;
        if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            is_float = true;
            has_exponent = true;
            ++i_;
            if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-'))
                negative_exponent = s_[i_++] == '-';
            if (i_ >= s_.size())
                fail("EOF while parsing a value");
            if (s_[i_] < '0' || s_[i_] > '9')
                fail_peek("invalid number");
            while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9')
                ++i_;
        }
        const char* b = s_.data() + start;
        const char* e = s_.data() + i_;
        Number n{};
        if (!is_float) {
            const char* digits = s_.data() + (negative ? start + 1 : start);
            std::uint64_t mag = 0;
            auto r = std::from_chars(digits, s_.data() + int_end, mag);
            if (r.ec == std::errc()) {
                if (!negative) {
                    n.kind = Number::Kind::unsigned_int;
                    n.u = mag;
                    return n;
                }
                // "-0" and negative numbers beyond the 64-bit range are read as floats.
                if (mag != 0 &&
                    mag <=
                        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
                    n.kind = Number::Kind::signed_int;
                    n.i = mag == static_cast<std::uint64_t>(
                                     std::numeric_limits<std::int64_t>::max()) +
                                      1
                              ? std::numeric_limits<std::int64_t>::min()
                              : -static_cast<std::int64_t>(mag);
                    return n;
                }
            }
        }
        n.kind = Number::Kind::floating;
        auto r = std::from_chars(b, e, n.f);
        if (r.ec == std::errc::result_out_of_range) {
            bool tiny = (has_exponent && negative_exponent) ||
                        (!has_exponent && s_[negative ? start + 1 : start] == '0');
            if (!tiny)
                fail("number out of range");
            n.f = negative ? -0.0 : 0.0;
        } else if (r.ec != std::errc()) {
            fail("invalid number");
        }
        return n;
    }

    // Describes the value at the cursor for a type error, consuming it when it is a scalar (so
    // that the error's position lies after it), and raises the error.
    [[noreturn]] void wrong_value(std::string_view expected) {
        if (!skip_ws())
            fail_peek("EOF while parsing a value");
        char c = peek();
        switch (c) {
            case 'n':
                ++i_;
                ident("ull");
                invalid_type("null", expected);
            case 't':
                ++i_;
                ident("rue");
                invalid_type("boolean `true`", expected);
            case 'f':
                ++i_;
                ident("alse");
                invalid_type("boolean `false`", expected);
            case '"':
                invalid_type("string " + core::debug_quoted(read_string_body()), expected);
            case '[':
                invalid_type("sequence", expected);
            case '{':
                invalid_type("map", expected);
            default:
                if (c == '-' || (c >= '0' && c <= '9'))
                    invalid_type(read_number().describe(), expected);
                fail_peek("expected value");
        }
    }

    // True and consumes it when the next value is null.
    bool take_null() {
        if (!skip_ws())
            fail_peek("EOF while parsing a value");
        if (peek() != 'n')
            return false;
        ++i_;
        ident("ull");
        return true;
    }

    // ---- skipping a value of no interest (still checked to be well-formed JSON)

    void skip_value() {
        if (!skip_ws())
            fail_peek("EOF while parsing a value");
        char c = peek();
        switch (c) {
            case 'n':
                ++i_;
                ident("ull");
                return;
            case 't':
                ++i_;
                ident("rue");
                return;
            case 'f':
                ++i_;
                ident("alse");
                return;
            case '"':
                read_string_body();
                return;
            case '[': {
                ++i_;
                enter();
                bool first = true;
                while (next_element(first))
                    skip_value();
                leave();
                ++i_;
                return;
            }
            case '{': {
                ++i_;
                enter();
                bool first = true;
                while (next_key(first)) {
                    read_string_body();
                    colon();
                    skip_value();
                }
                leave();
                ++i_;
                return;
            }
            default:
                if (c == '-' || (c >= '0' && c <= '9')) {
                    read_number();
                    return;
                }
                fail_peek("expected value");
        }
    }

    // ---- containers

    // Whether another array element follows (the cursor then stands on it); at the end the
    // cursor stands on the closing bracket, which the caller consumes.
    bool next_element(bool& first) {
        if (!skip_ws())
            fail_peek("EOF while parsing a list");
        char c = peek();
        if (c == ']')
            return false;
        if (!first) {
            if (c != ',')
                fail_peek("expected `,` or `]`");
            ++i_;
            if (!skip_ws())
                fail_peek("EOF while parsing a value");
            if (peek() == ']')
                fail_peek("trailing comma");
        }
        first = false;
        return true;
    }

    // Whether another member follows (the cursor then stands on its key's opening quote); at the
    // end the cursor stands on the closing brace, which the caller consumes.
    bool next_key(bool& first) {
        if (!skip_ws())
            fail_peek("EOF while parsing an object");
        char c = peek();
        if (c == '}')
            return false;
        if (!first) {
            if (c != ',')
                fail_peek("expected `,` or `}`");
            ++i_;
            if (!skip_ws())
                fail_peek("EOF while parsing a value");
            c = peek();
            if (c == '}')
                fail_peek("trailing comma");
        }
        first = false;
        if (c != '"')
            fail_peek("key must be a string");
        return true;
    }

    void colon() {
        if (!skip_ws())
            fail_peek("EOF while parsing an object");
        if (peek() != ':')
            fail_peek("expected `:`");
        ++i_;
    }

    [[noreturn]] void duplicate(std::string_view key) {
        skip_ws();
        fail(fmt::format("duplicate field `{}`", key));
    }

    // ---- typed values

    std::string read_string() {
        if (!skip_ws())
            fail_peek("EOF while parsing a value");
        if (peek() != '"')
            wrong_value("a string");
        return read_string_body();
    }

    std::optional<std::string> read_opt_string() {
        if (take_null())
            return std::nullopt;
        return read_string();
    }

    std::optional<bool> read_opt_bool() {
        if (take_null())
            return std::nullopt;
        char c = peek();
        if (c == 't') {
            ++i_;
            ident("rue");
            return true;
        }
        if (c == 'f') {
            ++i_;
            ident("alse");
            return false;
        }
        wrong_value("a boolean");
    }

    std::uint64_t read_u64() {
        if (!skip_ws())
            fail_peek("EOF while parsing a value");
        char c = peek();
        if (c != '-' && (c < '0' || c > '9'))
            wrong_value("u64");
        Number n = read_number();
        if (n.kind == Number::Kind::unsigned_int)
            return n.u;
        if (n.kind == Number::Kind::signed_int)
            fail(fmt::format("invalid value: {}, expected u64", n.describe()));
        invalid_type(n.describe(), "u64");
    }

    std::optional<std::uint64_t> read_opt_u64() {
        if (take_null())
            return std::nullopt;
        return read_u64();
    }

    std::optional<double> read_opt_f64() {
        if (take_null())
            return std::nullopt;
        char c = peek();
        if (c != '-' && (c < '0' || c > '9'))
            wrong_value("f64");
        return read_number().as_double();
    }

    Store read_store() {
        if (!skip_ws())
            fail_peek("EOF while parsing a value");
        if (peek() != '"')
            wrong_value("`ios` or `play`");
        std::string v = read_string_body();
        if (v == "ios")
            return Store::ios;
        if (v == "play")
            return Store::play;
        fail(core::store_unknown_variant(v));
    }

    std::vector<std::string> read_string_list() {
        if (!skip_ws())
            fail_peek("EOF while parsing a value");
        if (peek() != '[')
            wrong_value("a sequence");
        ++i_;
        enter();
        std::vector<std::string> out;
        bool first = true;
        while (next_element(first))
            out.push_back(read_string());
        leave();
        ++i_;
        return out;
    }

    std::optional<StarCounts> read_opt_stars() {
        static constexpr std::string_view expected = "an array of length 5";
        if (take_null())
            return std::nullopt;
        if (peek() != '[')
            wrong_value(expected);
        ++i_;
        enter();
        StarCounts stars{};
        std::size_t count = 0;
        bool first = true;
        while (next_element(first)) {
            if (count < stars.size())
                stars[count] = read_u64();
            else
                skip_value();
            ++count;
        }
        leave();
        ++i_;
        if (count != stars.size())
            fail(fmt::format("invalid length {}, expected {}", count, expected));
        return stars;
    }

    Category read_category() {
        if (!skip_ws())
            fail_peek("EOF while parsing a value");
        if (peek() != '{')
            wrong_value("struct Category");
        ++i_;
        enter();
        Category cat;
        bool seen_id = false;
        bool seen_name = false;
        bool first = true;
        while (next_key(first)) {
            std::string key = read_string_body();
            if (key == "id") {
                if (seen_id)
                    duplicate(key);
                colon();
                seen_id = true;
                cat.id = read_string();
            } else if (key == "name") {
                if (seen_name)
                    duplicate(key);
                colon();
                seen_name = true;
                cat.name = read_string();
            } else {
                colon();
                skip_value();
            }
        }
        leave();
        ++i_;
        return cat;
    }

    std::vector<Category> read_categories() {
        if (!skip_ws())
            fail_peek("EOF while parsing a value");
        if (peek() != '[')
            wrong_value("a sequence");
        ++i_;
        enter();
        std::vector<Category> out;
        bool first = true;
        while (next_element(first))
            out.push_back(read_category());
        leave();
        ++i_;
        return out;
    }

    // The 28 keys in record order.
    static constexpr std::array<std::string_view, 28> keys{
        "store",           "key",       "name",        "subtitle", "developer",
        "developerId",     "icon",      "url",         "price",    "rating",
        "ratings",         "stars",     "categories",  "tags",     "version",
        "updated",         "released",  "description", "whatsNew", "screenshots",
        "ipadScreenshots", "languages", "sizeBytes",   "installs", "bundleId",
        "minOs",           "age",       "iap"};

    AppInfo read_app_info() {
        if (!skip_ws())
            fail_peek("EOF while parsing a value");
        if (peek() != '{')
            wrong_value("struct AppInfo");
        ++i_;
        enter();
        AppInfo a;
        std::array<bool, keys.size()> seen{};
        bool first = true;
        while (next_key(first)) {
            std::string key = read_string_body();
            std::size_t field = keys.size();
            for (std::size_t k = 0; k < keys.size(); ++k) {
                if (keys[k] == key) {
                    field = k;
                    break;
                }
            }
            if (field == keys.size()) {
                colon();
                skip_value();
                continue;
            }
            if (seen[field])
                duplicate(key);
            seen[field] = true;
            colon();
            switch (field) {
                case 0:
                    a.store = read_store();
                    break;
                case 1:
                    a.key = read_string();
                    break;
                case 2:
                    a.name = read_string();
                    break;
                case 3:
                    a.subtitle = read_opt_string();
                    break;
                case 4:
                    a.developer = read_string();
                    break;
                case 5:
                    a.developer_id = read_opt_string();
                    break;
                case 6:
                    a.icon = read_opt_string();
                    break;
                case 7:
                    a.url = read_opt_string();
                    break;
                case 8:
                    a.price = read_opt_string();
                    break;
                case 9:
                    a.rating = read_opt_f64();
                    break;
                case 10:
                    a.ratings = read_opt_u64();
                    break;
                case 11:
                    a.stars = read_opt_stars();
                    break;
                case 12:
                    a.categories = read_categories();
                    break;
                case 13:
                    a.tags = read_string_list();
                    break;
                case 14:
                    a.version = read_opt_string();
                    break;
                case 15:
                    a.updated = read_opt_string();
                    break;
                case 16:
                    a.released = read_opt_string();
                    break;
                case 17:
                    a.description = read_opt_string();
                    break;
                case 18:
                    a.whats_new = read_opt_string();
                    break;
                case 19:
                    a.screenshots = read_string_list();
                    break;
                case 20:
                    a.ipad_screenshots = read_string_list();
                    break;
                case 21:
                    a.languages = read_string_list();
                    break;
                case 22:
                    a.size_bytes = read_opt_u64();
                    break;
                case 23:
                    a.installs = read_opt_string();
                    break;
                case 24:
                    a.bundle_id = read_opt_string();
                    break;
                case 25:
                    a.min_os = read_opt_string();
                    break;
                case 26:
                    a.age = read_opt_string();
                    break;
                case 27:
                    a.iap = read_opt_bool();
                    break;
            }
        }
        leave();
        ++i_;  // closing brace
        for (std::size_t k = 0; k < 3; ++k)
            if (!seen[k])
                fail(fmt::format("missing field `{}`", keys[k]));
        return a;
    }
};

}  // namespace

core::Result<AppInfo, AppInfoReadError> parse_app_info(std::string_view text) {
    try {
        return Reader(text).read_document();
    } catch (const Failure& f) {
        return std::unexpected(f.error);
    } catch (const std::exception& e) {
        return std::unexpected(AppInfoReadError{e.what(), 1, 0});
    }
}

}  // namespace velmora::db
