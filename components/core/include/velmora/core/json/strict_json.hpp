#pragma once

// A strict, streaming JSON reader for texts that map onto records: values are read where the
// record wants them, with exact messages and the place where reading stopped. Nothing is
// converted (a string is never a number, 1.0 is never an integer), members are matched by their
// exact names and a name met twice is refused by the record's reader ("duplicate field").
//
// Messages, as every reader of this kind words them: "EOF while parsing a value", "trailing
// characters", "trailing comma", "expected `,` or `}`", "key must be a string", "invalid type:
// null, expected a string", "invalid value: integer `-1`, expected u64", "invalid length 4,
// expected an array of length 5", "missing field `name`", "duplicate field `name`",
// "recursion limit exceeded" and so on.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "velmora/core/result.hpp"

namespace velmora::core {

// The deepest nesting of arrays and objects that any JSON text from outside may have (the
// engine API's arguments, the AI connection's messages, the page's messages, the online
// service's answers, stored records): every reader of such JSON refuses more with "recursion
// limit exceeded", so no deeply nested value is ever built, walked, copied or written.
inline constexpr int kMaxJsonDepth = 64;

// Why a JSON text did not read: the reader's message and the line and column (1-based line,
// column of the last byte read on that line) where reading stopped.
struct JsonReadError {
    std::string message;
    std::uint64_t line = 1;
    std::uint64_t column = 0;

    // "{message} at line {line} column {column}"
    std::string text() const;
    bool operator==(const JsonReadError&) const = default;
};

// A JSON number as the reader classifies it: a non-negative integer that fits 64 bits ("-0", an
// integer as written, is the integer 0), a negative one that fits, or anything else as a double
// ("-0.0" included).
struct JsonNumber {
    enum class Kind { unsigned_int, signed_int, floating } kind = Kind::unsigned_int;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;

    double as_double() const;
    // "integer `5`", "floating point `12.0`": the form the messages use.
    std::string describe() const;
};

// The cursor over one text. Every read skips the JSON white space before the value. A failure
// ends the whole read (see `read_strict_json`); the reader is then of no further use.
class StrictJsonReader {
  public:
    explicit StrictJsonReader(std::string_view text) : s_(text) {}

    // ---- containers
    // An object: begin_object, then `while (auto key = next_key(first))` with `colon()` (after
    // any duplicate check) and the member's value, then end_object.
    void begin_object(std::string_view expected);
    // The next member's name (the cursor then stands after it), or none at the closing brace.
    std::optional<std::string> next_key(bool& first);
    void colon();
    void end_object();
    // An array: begin_array, then `while (next_element(first))` with one value each, then
    // end_array.
    void begin_array(std::string_view expected);
    bool next_element(bool& first);
    void end_array();
    // The first character of the next value (white space skipped); fails at the end of the text.
    char peek_value();
    // True, and the null consumed, when the next value is null.
    bool take_null();
    // Skips one value of any kind (still checked to be well-formed).
    void skip_value();

    // ---- scalars (a wrong kind of value fails with "invalid type: ..., expected ...")
    std::string read_string();
    std::optional<std::string> read_opt_string();
    bool read_bool();
    std::optional<bool> read_opt_bool();
    // A non-negative integer up to `max`; a negative or larger one is "invalid value: ...,
    // expected {expected}", a number with a fraction or exponent "invalid type".
    std::uint64_t read_unsigned(std::uint64_t max, std::string_view expected);
    std::uint64_t read_u64();
    std::optional<std::uint64_t> read_opt_u64();
    // An integer from -2^63 to 2^63-1 ("expected i64").
    std::int64_t read_i64();
    // Any JSON number as a double ("expected f64").
    double read_f64();
    std::optional<double> read_opt_f64();
    // A number whose first character is next; any other value fails as `expected`.
    JsonNumber read_number(std::string_view expected);

    // ---- failures, at the current place
    [[noreturn]] void fail(std::string message) const;
    // At the character after the cursor (the syntax errors' place).
    [[noreturn]] void fail_peek(std::string message) const;
    // "invalid type: {found}, expected {expected}" for the next value, consumed first when it is
    // a scalar so that the error's place lies after it.
    [[noreturn]] void wrong_value(std::string_view expected);
    [[noreturn]] void invalid_type(const std::string& found, std::string_view expected) const;
    [[noreturn]] void invalid_value(const std::string& found, std::string_view expected) const;
    [[noreturn]] void invalid_length(std::size_t length, std::string_view expected) const;
    // "duplicate field `{key}`", raised where the second occurrence's name ends.
    [[noreturn]] void duplicate(std::string_view key);
    // "missing field `{key}`".
    [[noreturn]] void missing(std::string_view key) const;

    // Fails with "trailing characters" when anything but white space is left.
    void expect_end();

  private:
    bool skip_ws();
    void ident(std::string_view rest);
    void enter();
    void leave() { ++depth_; }
    std::uint32_t read_hex4();
    std::string read_string_body();
    JsonNumber read_number_body();
    JsonReadError at(std::size_t index, std::string message) const;

    std::string_view s_;
    std::size_t i_ = 0;
    int depth_ = kMaxJsonDepth + 1;
};

namespace detail {
core::Result<void, JsonReadError> run_strict_json(
    std::string_view text, const std::function<void(StrictJsonReader&)>& read);
}

// Reads one JSON value from `text` with `read`, then checks that only white space follows. A
// failure anywhere gives its error; nothing read before it is kept. Never throws.
template <typename Read>
auto read_strict_json(std::string_view text, Read&& read)
    -> core::Result<std::invoke_result_t<Read&, StrictJsonReader&>, JsonReadError> {
    using Result = std::invoke_result_t<Read&, StrictJsonReader&>;
    std::optional<Result> out;
    auto done =
        detail::run_strict_json(text, [&](StrictJsonReader& reader) { out.emplace(read(reader)); });
    if (!done) {
        return std::unexpected(std::move(done.error()));
    }
    return std::move(*out);
}

}  // namespace velmora::core
