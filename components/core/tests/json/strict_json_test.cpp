/*
 * Runs the strict reader over small texts and checks the typed values it yields and the exact
 * message, line and column of its refusals. read_sample acts as a typical caller: begin_object,
 * then next_key, colon and one value read for each key, then end_object. parse hands it to
 * read_strict_json, whose result carries any failure, so read_sample checks no errors itself. The
 * last test covers the writing side, where strings are escaped and doubles printed.
 */
#include "velmora/core/json/strict_json.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "velmora/core/json/compact_json.hpp"

namespace velmora::core {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// JsonReadError; inside the unnamed namespace below it would not be found.
void PrintTo(const JsonReadError& e, std::ostream* os) {
    *os << e.text();
}

namespace {

// A small record read the way the settings and store-page readers read theirs: an object with
// exact names, each at most once, unknown names skipped; `name` required.
struct Sample {
    std::string name;
    std::int64_t days = 0;
    std::uint64_t port = 0;
    bool on = false;
    std::optional<std::string> note;
    double value = 0;
    std::vector<std::string> tags;
};

Sample read_sample(StrictJsonReader& r) {
    r.begin_object("struct Sample");
    Sample s;
    std::vector<std::string> seen;
    bool first = true;
    while (auto key = r.next_key(first)) {
        // Checked before the colon is read, so the error points just past the repeated key.
        // Unknown names are recorded as well, so repeating one of those is refused too.
        if (std::find(seen.begin(), seen.end(), *key) != seen.end()) {
            r.duplicate(*key);
        }
        seen.push_back(*key);
        r.colon();
        if (*key == "name") {
            s.name = r.read_string();
        } else if (*key == "days") {
            s.days = r.read_i64();
        } else if (*key == "port") {
            // The bound and the type name go together: 65536 fails with "expected u16".
            s.port = r.read_unsigned(65535, "u16");
        } else if (*key == "on") {
            s.on = r.read_bool();
        } else if (*key == "note") {
            // null and an absent key both leave note empty, so a caller cannot tell them apart.
            s.note = r.read_opt_string();
        } else if (*key == "value") {
            s.value = r.read_f64();
        } else if (*key == "tags") {
            r.begin_array("a sequence");
            // The array needs a flag of its own; the object's flag is still in use for the keys
            // that follow.
            bool first_tag = true;
            while (r.next_element(first_tag)) {
                s.tags.push_back(r.read_string());
            }
            r.end_array();
        } else {
            // A skipped value must still be well-formed: 01 or a bad escape under an unknown name
            // fails the whole read.
            r.skip_value();
        }
    }
    r.end_object();
    // Looks in seen rather than at s.name, so an empty name counts as present. It runs after
    // end_object, which is why {} is reported at column 2, past the closing brace.
    if (std::find(seen.begin(), seen.end(), "name") == seen.end()) {
        r.missing("name");
    }
    return s;
}

core::Result<Sample, JsonReadError> parse(std::string_view text) {
    return read_strict_json(text, read_sample);
}

TEST(StrictJson, ReadsARecordWithTypedValues) {
    auto s = parse(
        " {\"name\":\"caf\\u00e9 \\ud83d\\ude00\",\"days\":-9223372036854775808,\"port\":65535,"
        "\"on\":true,\"note\":null,\"value\":1e2,\"tags\":[\"a\",\"b\"],"
        "\"other\":{\"x\":[1,2.5,{\"y\":false}],\"z\":\"\\n\"}}\n");
    ASSERT_TRUE(s.has_value()) << s.error().text();
    EXPECT_EQ(s->name, "caf\u00e9 \U0001F600");
    // The smallest value an i64 holds, as 65535 below is the largest the port accepts; both ends
    // of a range must read.
    EXPECT_EQ(s->days, INT64_MIN);
    EXPECT_EQ(s->port, 65535u);
    EXPECT_TRUE(s->on);
    EXPECT_FALSE(s->note.has_value());
    EXPECT_EQ(s->value, 100.0);
    EXPECT_EQ(s->tags, (std::vector<std::string>{"a", "b"}));
}

TEST(StrictJson, FailuresGiveTheMessageAndWhereReadingStopped) {
    // These 11 bytes open most cases, so what is appended starts at column 12. In the port case
    // the comma is 12, the key 13 to 18, the colon 19 and 65536 takes 20 to 24, where the error is
    // reported.
    const std::string b = R"({"name":"x")";
    struct Case {
        std::string text;
        std::string message;
        std::uint64_t line;
        // Counts what was read on the current line, so 0 means nothing yet, and a newline starts
        // the count again.
        std::uint64_t column;
    };
    // A scalar of the wrong type is reported after its last byte, a container of the wrong type
    // before its bracket: null stops at column 4, [] at column 0. In the last case 16 bytes
    // precede the brackets, so column 80 is the 64th bracket, or the 65th open container counting
    // the object.
    const Case cases[] = {
        {"", "EOF while parsing a value", 1, 0},
        {"   ", "EOF while parsing a value", 1, 3},
        {"[]", "invalid type: sequence, expected struct Sample", 1, 0},
        {"null", "invalid type: null, expected struct Sample", 1, 4},
        {"{}", "missing field `name`", 1, 2},
        {"{\n\"days\":1\n}", "missing field `name`", 3, 1},
        {b + R"(,"name":"y"})", "duplicate field `name`", 1, 18},
        {b + R"(,"days":1.0})", "invalid type: floating point `1.0`, expected i64", 1, 22},
        {b + R"(,"days":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64", 1, 38},
        {b + R"(,"days":"1"})", "invalid type: string \"1\", expected i64", 1, 22},
        {b + R"(,"port":65536})", "invalid value: integer `65536`, expected u16", 1, 24},
        {b + R"(,"port":-1})", "invalid value: integer `-1`, expected u16", 1, 21},
        {b + R"(,"on":1})", "invalid type: integer `1`, expected a boolean", 1, 18},
        {b + R"(,"on":null})", "invalid type: null, expected a boolean", 1, 21},
        {b + R"(,"note":true})", "invalid type: boolean `true`, expected a string", 1, 23},
        {b + R"(,"tags":{}})", "invalid type: map, expected a sequence", 1, 19},
        {b + R"(,"value":null})", "invalid type: null, expected f64", 1, 24},
        {b + "} x", "trailing characters", 1, 14},
        {b + "}}", "trailing characters", 1, 13},
        {b, "EOF while parsing an object", 1, 11},
        {b + ",}", "trailing comma", 1, 13},
        {b + R"(,"tags":["a",]})", "trailing comma", 1, 25},
        {b + R"(,"x":[1,]})", "trailing comma", 1, 20},
        {b + R"(,"tags":["a" "b"]})", "expected `,` or `]`", 1, 25},
        {b + R"( "x":1})", "expected `,` or `}`", 1, 13},
        {b + R"(,"x" 1})", "expected `:`", 1, 17},
        {b + R"(,1:1})", "key must be a string", 1, 13},
        {b + R"(,"x":nul})", "expected ident", 1, 20},
        {b + R"(,"x":01})", "invalid number", 1, 18},
        {b + R"(,"x":-})", "invalid number", 1, 18},
        {b + R"(,"x":1e999})", "number out of range", 1, 21},
        {b + ",\"x\":\"a\tb\"}", "control character (\\u0000-\\u001F) found while parsing a string",
         1, 19},
        {b + R"(,"x":"\q"})", "invalid escape", 1, 19},
        {b + R"(,"x":"\udc00"})", "lone leading surrogate in hex escape", 1, 23},
        {b + R"(,"x":"\ud800"})", "unexpected end of hex escape", 1, 23},
        {b + ",\"x\":\"\xFF\"}", "invalid unicode code point", 1, 18},
        {b + R"(,"x":"abc)", "EOF while parsing a string", 1, 20},
        {b + R"(,"x":)" + std::string(200, '['), "recursion limit exceeded", 1, 80},
    };
    for (const auto& c : cases) {
        auto parsed = parse(c.text);
        ASSERT_FALSE(parsed.has_value()) << c.text;
        EXPECT_EQ(parsed.error(), (JsonReadError{c.message, c.line, c.column}))
            << c.text << "\n"
            << parsed.error().text();
    }
    EXPECT_EQ(parse("{}").error().text(), "missing field `name` at line 1 column 2");
}

TEST(StrictJson, ArrayFormOfARecordAndPlainValues) {
    // A record may also be read from an array of its values in order.
    auto pair = read_strict_json("[\"a\", 7]", [](StrictJsonReader& r) {
        r.begin_array("a pair");
        bool first = true;
        std::pair<std::string, std::uint64_t> out;
        std::size_t count = 0;
        while (r.next_element(first)) {
            if (count == 0) {
                out.first = r.read_string();
            } else if (count == 1) {
                out.second = r.read_u64();
            } else {
                // count is the number of elements already read, so a third element reports a
                // length of 3.
                r.invalid_length(count + 1, "a pair");
            }
            ++count;
        }
        r.end_array();
        return out;
    });
    ASSERT_TRUE(pair.has_value());
    EXPECT_EQ(pair->first, "a");
    EXPECT_EQ(pair->second, 7u);

    auto number = read_strict_json("-0", [](StrictJsonReader& r) { return r.read_number("f64"); });
    ASSERT_TRUE(number.has_value());
    // Without fraction or exponent -0 is the integer 0 and loses its sign; -0.0 below stays
    // floating and keeps it.
    EXPECT_EQ(number->kind, JsonNumber::Kind::unsigned_int);
    EXPECT_EQ(number->describe(), "integer `0`");
    auto fraction =
        read_strict_json("-0.0", [](StrictJsonReader& r) { return r.read_number("f64"); });
    ASSERT_TRUE(fraction.has_value());
    EXPECT_EQ(fraction->kind, JsonNumber::Kind::floating);
    EXPECT_EQ(fraction->describe(), "floating point `-0.0`");
}

TEST(CompactJson, StringsAndDoubles) {
    std::string out;
    append_json_string(out, "a\"b\\c\n\x01\xFF/\u00e9");
    EXPECT_EQ(out, "\"a\\\"b\\\\c\\n\\u0001\xEF\xBF\xBD/\u00e9\"");
    // A whole double keeps its ".0"; a bare 4 would be read back as an integer.
    EXPECT_EQ(json_double(4.0), "4.0");
    EXPECT_EQ(json_double(0.1), "0.1");
    EXPECT_EQ(json_double(1e20), "1e20");
    EXPECT_EQ(json_double(1.5e-7), "1.5e-7");
    EXPECT_EQ(json_double(-2.5), "-2.5");
}

}  // namespace
}  // namespace velmora::core
