/*
 * Reads JSON by pulling: the caller's function asks a `StrictJsonReader` for the values it
 * expects, in the order of the text, and no document tree is built. The methods share one cursor,
 * `i_`, which moves forward only, and a count of the nesting levels left. Any mismatch throws a
 * `Failure` with its position, so reading stops at the first error and callers need no checks
 * between calls. `run_strict_json` starts the reader, insists that nothing but white space follows
 * the value, and turns exceptions into an error result.
 */
#include "velmora/core/json/strict_json.hpp"

#include <fmt/format.h>

#include <charconv>
#include <limits>

#include "velmora/core/json/compact_json.hpp"
#include "velmora/core/text/debug_text.hpp"
#include "velmora/core/text/hex.hpp"
#include "velmora/core/text/utf8.hpp"

namespace velmora::core {
namespace {

// A reading failure inside the reader; caught by `run_strict_json` and never leaves this file.
struct Failure {
    JsonReadError error;
};

bool starts_number(char c) {
    return c == '-' || (c >= '0' && c <= '9');
}

}  // namespace

std::string JsonReadError::text() const {
    return fmt::format("{} at line {} column {}", message, line, column);
}

// Integers beyond 2^53 in magnitude may be rounded to the nearest double.
double JsonNumber::as_double() const {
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

// Gives the wording for error messages. A float keeps its fraction, so 1.0 reads as floating point
// `1.0` and cannot be mistaken for the integer 1.
std::string JsonNumber::describe() const {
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

// ---- positions and failures

JsonReadError StrictJsonReader::at(std::size_t index, std::string message) const {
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

// Reports the position after the bytes already consumed, so a caller that wants the offending byte
// counted must step past it first.
void StrictJsonReader::fail(std::string message) const {
    throw Failure{at(i_, std::move(message))};
}

// For a character that was looked at but not consumed: it is counted as if read. At the end of the
// text there is none, hence the cap at the size.
void StrictJsonReader::fail_peek(std::string message) const {
    throw Failure{at(std::min(s_.size(), i_ + 1), std::move(message))};
}

void StrictJsonReader::invalid_type(const std::string& found, std::string_view expected) const {
    fail(fmt::format("invalid type: {}, expected {}", found, expected));
}

void StrictJsonReader::invalid_value(const std::string& found, std::string_view expected) const {
    fail(fmt::format("invalid value: {}, expected {}", found, expected));
}

void StrictJsonReader::invalid_length(std::size_t length, std::string_view expected) const {
    fail(fmt::format("invalid length {}, expected {}", length, expected));
}

// The white space is skipped first, so the reported position lies after any blanks that follow the
// key.
void StrictJsonReader::duplicate(std::string_view key) {
    skip_ws();
    fail(fmt::format("duplicate field `{}`", key));
}

void StrictJsonReader::missing(std::string_view key) const {
    fail(fmt::format("missing field `{}`", key));
}

void StrictJsonReader::expect_end() {
    if (skip_ws())
        fail_peek("trailing characters");
}

// ---- lexical helpers

// Skips JSON white space; returns whether a character follows.
bool StrictJsonReader::skip_ws() {
    while (i_ < s_.size()) {
        char c = s_[i_];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            return true;
        ++i_;
    }
    return false;
}

// The caller has consumed the first letter, so `rest` is what must follow it. What comes after the
// word is not looked at here: in "nullx" the x is refused by the next step, which wants a
// separator or the end.
void StrictJsonReader::ident(std::string_view rest) {
    for (char want : rest) {
        if (i_ >= s_.size())
            fail("EOF while parsing a value");
        char got = s_[i_++];
        if (got != want)
            fail("expected ident");
    }
}

// Fails when the count reaches zero, so a starting value of N lets N - 1 containers be open at
// once. Each successful call must be paired with `leave`, or sibling containers would use up the
// allowance. The limit also bounds the recursion of `skip_value`.
void StrictJsonReader::enter() {
    if (--depth_ == 0)
        fail("recursion limit exceeded");
}

std::uint32_t StrictJsonReader::read_hex4() {
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
        if (i_ >= s_.size())
            fail("EOF while parsing a string");
        int h = hex_digit_value(s_[i_++]);
        if (h < 0)
            fail("invalid escape");
        // Each digit shifts the earlier ones up by four bits: 00e9 passes through 0, 0 and 0xe to
        // 0xe9.
        v = (v << 4) | static_cast<std::uint32_t>(h);
    }
    return v;
}

// Reads a string whose opening quote is the next character.
std::string StrictJsonReader::read_string_body() {
    ++i_;  // opening quote
    std::string out;
    for (;;) {
        if (i_ >= s_.size())
            fail("EOF while parsing a string");
        // Unsigned, because a plain char may be signed; bytes from 0x80 up would then be negative
        // and pass for control characters.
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
                    // The second half of a surrogate pair cannot come first.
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
            // Consumed before failing, so that the position counts the offending byte.
            ++i_;
            fail("control character (\\u0000-\\u001F) found while parsing a string");
        }
        if (c >= 0x80) {
            std::size_t len = utf8_sequence_length(s_, i_);
            // Malformed UTF-8 is an error here, whereas `append_json_string` replaces it when
            // writing.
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

// Checks the JSON grammar by hand first and converts afterwards, because `from_chars` is laxer: it
// would take 01 or stop quietly in the middle of a number. The cursor must stand on a minus sign
// or a digit, since the first character is read without a bounds check.
JsonNumber StrictJsonReader::read_number_body() {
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
    // A leading zero must be the whole integer part: 0 and 0.5 pass, 01 does not.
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
        // A point needs at least one digit after it. The end of the text and a wrong character are
        // told apart in the message.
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
    JsonNumber n{};
    // The digits are converted without their sign, so one unsigned conversion serves both signs.
    // If they overflow 64 bits, control drops to the float conversion below: 18446744073709551616
    // becomes a floating value.
    if (!is_float) {
        const char* digits = s_.data() + (negative ? start + 1 : start);
        std::uint64_t mag = 0;
        auto r = std::from_chars(digits, s_.data() + int_end, mag);
        if (r.ec == std::errc()) {
            // "-0" is written as an integer, without fraction or exponent: the integer 0, as
            // `parse_json_value` reads it too.
            if (!negative || mag == 0) {
                n.kind = JsonNumber::Kind::unsigned_int;
                n.u = mag;
                return n;
            }
            // Negative numbers beyond the 64-bit range are read as floats.
            if (mag <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
                n.kind = JsonNumber::Kind::signed_int;
                // The magnitude 2^63 has no positive counterpart in a signed 64-bit integer, so
                // casting and negating it would not work; the minimum is named directly.
                n.i =
                    mag == static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1
                        ? std::numeric_limits<std::int64_t>::min()
                        : -static_cast<std::int64_t>(mag);
                return n;
            }
        }
    }
    n.kind = JsonNumber::Kind::floating;
    auto r = std::from_chars(b, e, n.f);
    // `from_chars` gives this same code for values too large and too small and leaves `n.f` unset,
    // so the spelling has to decide. 1e-400 becomes 0.0 and -1e-400 becomes -0.0, while 1e400 is
    // refused.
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

// Skips white space and returns the next character without consuming it. It throws at the end of
// the text, so callers may read `s_[i_]` afterwards without a check.
char StrictJsonReader::peek_value() {
    if (!skip_ws())
        fail_peek("EOF while parsing a value");
    return s_[i_];
}

// Names what was found in place of the expected value, and every path ends in a throw, which is
// why the cases need no break. Scalars are read in full first, so a malformed one such as "nul" is
// reported as a syntax error, not as a wrong type. Arrays and objects are named from their opening
// character alone, which stays unconsumed.
void StrictJsonReader::wrong_value(std::string_view expected) {
    const char c = peek_value();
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
            invalid_type("string " + debug_quoted(read_string_body()), expected);
        case '[':
            invalid_type("sequence", expected);
        case '{':
            invalid_type("map", expected);
        default:
            if (starts_number(c))
                invalid_type(read_number_body().describe(), expected);
            fail_peek("expected value");
    }
}

// An n commits to null: anything but "ull" after it throws. When false is returned only white
// space has been consumed, so the caller can go on to read the value.
bool StrictJsonReader::take_null() {
    if (peek_value() != 'n')
        return false;
    ++i_;
    ident("ull");
    return true;
}

// Reads one value of any kind and drops it, with the same syntax checks as the typed reads: a bad
// escape or an out-of-range number fails here too. Repeated keys inside a skipped object are not
// noticed.
void StrictJsonReader::skip_value() {
    const char c = peek_value();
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
            // The loop stopped with the cursor on the closing bracket, which still has to be
            // consumed.
            leave();
            ++i_;
            return;
        }
        case '{': {
            ++i_;
            enter();
            bool first = true;
            while (next_key(first)) {
                colon();
                skip_value();
            }
            leave();
            ++i_;
            return;
        }
        default:
            if (starts_number(c)) {
                read_number_body();
                return;
            }
            fail_peek("expected value");
    }
}

// ---- containers

void StrictJsonReader::begin_object(std::string_view expected) {
    // After this the caller loops on `next_key` with a flag that starts as true, calls `colon` and
    // reads or skips one value for each key, and calls `end_object` when no key comes back.
    if (peek_value() != '{')
        wrong_value(expected);
    ++i_;
    enter();
}

// Whether another member follows; at the end the cursor stands on the closing brace, which
// end_object consumes.
std::optional<std::string> StrictJsonReader::next_key(bool& first) {
    if (!skip_ws())
        fail_peek("EOF while parsing an object");
    char c = s_[i_];
    if (c == '}')
        return std::nullopt;
    // The flag belongs to the caller, one for each open container, since nested containers are
    // read between two members of the outer one.
    if (!first) {
        if (c != ',')
            fail_peek("expected `,` or `}`");
        ++i_;
        if (!skip_ws())
            fail_peek("EOF while parsing a value");
        c = s_[i_];
        if (c == '}')
            fail_peek("trailing comma");
    }
    first = false;
    if (c != '"')
        fail_peek("key must be a string");
    return read_string_body();
}

void StrictJsonReader::colon() {
    if (!skip_ws())
        fail_peek("EOF while parsing an object");
    if (s_[i_] != ':')
        fail_peek("expected `:`");
    ++i_;
}

// Steps over the closing brace without looking at it, so it may be called only after `next_key`
// has returned nullopt.
void StrictJsonReader::end_object() {
    leave();
    ++i_;
}

void StrictJsonReader::begin_array(std::string_view expected) {
    if (peek_value() != '[')
        wrong_value(expected);
    ++i_;
    enter();
}

// Whether another element follows (the cursor then stands on it); at the end the cursor stands
// on the closing bracket, which end_array consumes.
bool StrictJsonReader::next_element(bool& first) {
    if (!skip_ws())
        fail_peek("EOF while parsing a list");
    char c = s_[i_];
    if (c == ']')
        return false;
    // From the second element on a comma is required, and a bracket straight after that comma is
    // refused, so [1,] fails.
    if (!first) {
        if (c != ',')
            fail_peek("expected `,` or `]`");
        ++i_;
        if (!skip_ws())
            fail_peek("EOF while parsing a value");
        if (s_[i_] == ']')
            fail_peek("trailing comma");
    }
    first = false;
    return true;
}

// Relies on `next_element` having returned false, which leaves the cursor on the bracket.
void StrictJsonReader::end_array() {
    leave();
    ++i_;
}

// ---- typed values

std::string StrictJsonReader::read_string() {
    if (peek_value() != '"')
        wrong_value("a string");
    return read_string_body();
}

std::optional<std::string> StrictJsonReader::read_opt_string() {
    if (take_null())
        return std::nullopt;
    return read_string();
}

bool StrictJsonReader::read_bool() {
    const char c = peek_value();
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
    // Always throws, so no return is needed after it.
    wrong_value("a boolean");
}

std::optional<bool> StrictJsonReader::read_opt_bool() {
    if (take_null())
        return std::nullopt;
    return read_bool();
}

JsonNumber StrictJsonReader::read_number(std::string_view expected) {
    if (!starts_number(peek_value()))
        wrong_value(expected);
    return read_number_body();
}

// The order of the checks sets the message. With a maximum of 255, 3.0 is an invalid type although
// it is whole, while 256 and -1 are invalid values. -0 arrives as unsigned 0 and passes; an
// integer too large for 64 bits arrives as a float and is reported as a wrong type.
std::uint64_t StrictJsonReader::read_unsigned(std::uint64_t max, std::string_view expected) {
    const JsonNumber n = read_number(expected);
    if (n.kind == JsonNumber::Kind::floating)
        invalid_type(n.describe(), expected);
    if (n.kind == JsonNumber::Kind::signed_int || n.u > max)
        invalid_value(n.describe(), expected);
    return n.u;
}

std::uint64_t StrictJsonReader::read_u64() {
    return read_unsigned(std::numeric_limits<std::uint64_t>::max(), "u64");
}

std::optional<std::uint64_t> StrictJsonReader::read_opt_u64() {
    if (take_null())
        return std::nullopt;
    return read_u64();
}

std::int64_t StrictJsonReader::read_i64() {
    const JsonNumber n = read_number("i64");
    switch (n.kind) {
        case JsonNumber::Kind::signed_int:
            return n.i;
        case JsonNumber::Kind::unsigned_int:
            // Numbers without a minus sign arrive as unsigned, so the upper bound has to be
            // checked before the cast.
            if (n.u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                invalid_value(n.describe(), "i64");
            return static_cast<std::int64_t>(n.u);
        case JsonNumber::Kind::floating:
            break;
    }
    invalid_type(n.describe(), "i64");
}

// Integers are accepted as well: 3 gives 3.0.
double StrictJsonReader::read_f64() {
    return read_number("f64").as_double();
}

std::optional<double> StrictJsonReader::read_opt_f64() {
    if (take_null())
        return std::nullopt;
    return read_f64();
}

// Success carries no value; `read` has to store what it reads itself, and on failure it may have
// stored only a part.
core::Result<void, JsonReadError> detail::run_strict_json(
    std::string_view text, const std::function<void(StrictJsonReader&)>& read) {
    try {
        StrictJsonReader reader(text);
        read(reader);
        reader.expect_end();
        return {};
    } catch (const Failure& f) {
        // `Failure` does not derive from `std::exception`, so it needs this handler of its own.
        return std::unexpected(f.error);
    } catch (const std::exception& e) {
        return std::unexpected(JsonReadError{e.what(), 1, 0});
    }
}

}  // namespace velmora::core
