/*
 * Holds parse_json_value to three measures: the nesting limit kMaxJsonDepth, the values
 * nlohmann::json::parse builds from the same text, and the way the strict reader classes numbers.
 * nested supplies texts of an exact depth for the limit checks, both for the parser and for
 * json_too_deep, which measures values that are already built. Refusals are checked for a usable
 * message and, in one case, for the line.
 */
#include "velmora/core/json/strict_json_value.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace velmora::core {
namespace {

// Wraps inner in the given number of containers, arrays and objects by turns, outermost an array:
// nested(3) is [{"a":[1]}], and nested(0) is inner alone.
std::string nested(std::size_t levels, std::string_view inner = "1") {
    std::string text;
    for (std::size_t k = 0; k < levels; ++k) {
        text += k % 2 == 0 ? "[" : "{\"a\":";
    }
    text += inner;
    // Closes from the innermost level outwards. The test comes before the decrement, so the
    // unsigned k handles level 0 and stops without another turn.
    for (std::size_t k = levels; k-- > 0;) {
        text += k % 2 == 0 ? "]" : "}";
    }
    return text;
}

TEST(StrictJsonValue, NestingUpToTheLimitReadsAndDeeperIsRefused) {
    EXPECT_TRUE(parse_json_value(nested(kMaxJsonDepth)).has_value());
    for (std::size_t levels : {std::size_t(kMaxJsonDepth) + 1, std::size_t(100'000)}) {
        auto parsed = parse_json_value(nested(levels));
        ASSERT_FALSE(parsed.has_value()) << levels;
        EXPECT_EQ(parsed.error().message, "recursion limit exceeded");
    }
    // Unclosed containers are refused as soon as they pass the limit, not at the end.
    auto open = parse_json_value(std::string(100'000, '['));
    ASSERT_FALSE(open.has_value());
    EXPECT_EQ(open.error().message, "recursion limit exceeded");
}

TEST(StrictJsonValue, TextsThatAreNotJsonAreRefusedWithTheParsersReason) {
    // Among these are a two-byte UTF-8 character cut short (C3), a surrogate encoded as UTF-8 (ED
    // A0 80), and a raw NUL inside a string and after the document. The NUL texts give their
    // length, since a plain literal would end at the NUL.
    const std::string cases[] = {
        "",
        "   ",
        "{\"a\":1",
        "{\"a\":1} x",
        "\"\xFF\"",
        "\"\xC3\"",
        "\"\xED\xA0\x80\"",
        std::string("\"a\0b\"", 5),
        std::string("{\"a\":1}\0", 8),
        "[1,]",
        "{'a':1}",
    };
    for (const auto& text : cases) {
        auto parsed = parse_json_value(text);
        ASSERT_FALSE(parsed.has_value()) << text;
        EXPECT_FALSE(parsed.error().message.empty());
        // The library starts its exception texts with this tag; callers should see only the
        // reason.
        EXPECT_EQ(parsed.error().message.find("[json.exception"), std::string::npos)
            << parsed.error().message;
    }
    auto second_line = parse_json_value("{\n\"a\": x}");
    ASSERT_FALSE(second_line.has_value());
    EXPECT_EQ(second_line.error().line, 2u);
}

TEST(StrictJsonValue, LargeFlatValuesRead) {
    const std::string big(8'000'000, 'x');
    auto text = parse_json_value("[\"" + big + "\",\"\\u0000\"]");
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ((*text)[0].get<std::string>().size(), big.size());
    // An escaped NUL is valid and gives a string of one zero byte, unlike the raw NUL refused
    // above.
    EXPECT_EQ((*text)[1].get<std::string>(), std::string(1, '\0'));

    std::string wide = "[";
    for (int k = 0; k < 200'000; ++k) {
        wide += k == 0 ? "[]" : ",[]";
    }
    wide += "]";
    auto many = parse_json_value(wide);
    ASSERT_TRUE(many.has_value());
    // The depth here is only 2. A count that did not go down at each closing bracket would pass
    // 100,000, which is known to be over the limit.
    EXPECT_FALSE(json_too_deep(*many));
}

TEST(StrictJsonValue, ValuesAreWhatTheLibrarysOwnParserBuilds) {
    std::string many_objects = "[";
    for (int k = 0; k < 1'000; ++k) {
        many_objects += k == 0 ? "{\"k\":[{}]}" : ",{\"k\":[{}]}";
    }
    many_objects += "]";
    const std::string cases[] = {
        "null",
        " true ",
        "-0",
        "18446744073709551615",
        "-9223372036854775808",
        "1.5e300",
        "\"\\u00e9\\ud83d\\ude00\"",
        "{}",
        "[]",
        "{\"b\":1,\"a\":[1,{\"c\":null}],\"d\":{}}",
        "{\"a\":1,\"a\":[2],\"b\":{\"a\":3,\"a\":4}}",  // the last of a repeated key
        "[[],[[]],{\"x\":[[],{}]},[{},{}]]",
        many_objects,
        nested(kMaxJsonDepth),
    };
    for (const auto& text : cases) {
        // Cut to 60 bytes, as some of the texts are very long.
        SCOPED_TRACE(text.substr(0, 60));
        auto parsed = parse_json_value(text);
        ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
        // The library compares numbers by value across its integer and float types, so this does
        // not show which type was built; BothReadersTakeANumberAlike checks that.
        EXPECT_EQ(*parsed, nlohmann::json::parse(text));
    }
}

// The two readers of outside JSON take a number alike: an integer is what is written without
// fraction or exponent ("-0" too, the integer 0, which an id may be), everything else a float.
// They differ only on a leading byte-order mark, which `parse_json_value` passes over (the
// messages, service answers and settings files it reads may start with one) and the strict reader
// refuses.
TEST(StrictJsonValue, BothReadersTakeANumberAlike) {
    struct Case {
        std::string text;
        std::optional<std::int64_t> integer;  // none: a float
        double value;
    };
    // The last two texts straddle the smallest i64. Both round to the same double, -2^63, so only
    // the integer or float kind tells them apart.
    const Case cases[] = {
        {"0", 0, 0},
        {"-0", 0, 0},
        {"-0.0", std::nullopt, -0.0},
        {"0e0", std::nullopt, 0},
        {"-7", -7, -7},
        {"3.0", std::nullopt, 3},
        {"1e2", std::nullopt, 100},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min(), -9223372036854775808.0},
        {"-9223372036854775809", std::nullopt, -9223372036854775809.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto value = parse_json_value(c.text);
        ASSERT_TRUE(value.has_value());
        auto strict =
            read_strict_json(c.text, [](StrictJsonReader& r) { return r.read_number("a number"); });
        ASSERT_TRUE(strict.has_value()) << strict.error().message;
        // True for signed and unsigned integers alike, so it matches the strict reader's test for
        // any kind but floating.
        EXPECT_EQ(value->is_number_integer(), c.integer.has_value());
        EXPECT_EQ(strict->kind != JsonNumber::Kind::floating, c.integer.has_value());
        // The sign needs its own check because -0.0 == 0.0 holds: "-0" must give a plain zero and
        // "-0.0" a negative one.
        EXPECT_EQ(std::signbit(value->get<double>()), std::signbit(c.value));
        EXPECT_EQ(std::signbit(strict->as_double()), std::signbit(c.value));
        if (c.integer) {
            EXPECT_EQ(value->get<std::int64_t>(), *c.integer);
            auto id = read_strict_json(c.text, [](StrictJsonReader& r) { return r.read_i64(); });
            ASSERT_TRUE(id.has_value()) << id.error().message;
            EXPECT_EQ(*id, *c.integer);
        } else {
            EXPECT_EQ(value->get<double>(), c.value);
            EXPECT_EQ(strict->f, c.value);
        }
    }
    // The minus sign alone does not rule out an unsigned read, since the value is 0.
    auto zero = read_strict_json("-0", [](StrictJsonReader& r) { return r.read_u64(); });
    ASSERT_TRUE(zero.has_value());
    EXPECT_EQ(*zero, 0u);

    const std::string marked = "\xEF\xBB\xBF{\"a\":1}";
    auto value = parse_json_value(marked);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, nlohmann::json({{"a", 1}}));
    EXPECT_FALSE(read_strict_json(marked, [](StrictJsonReader& r) {
        r.skip_value();
        return true;
    }));
}

TEST(StrictJsonValue, DepthOfAParsedValue) {
    EXPECT_FALSE(json_too_deep(nlohmann::json(1)));
    // The limit itself is still allowed, as in parse_json_value, so a value that parses there is
    // not called too deep here.
    EXPECT_FALSE(json_too_deep(nlohmann::json::parse(nested(kMaxJsonDepth))));
    EXPECT_TRUE(json_too_deep(nlohmann::json::parse(nested(kMaxJsonDepth + 1))));
    // Built by the library's own parser, which has no limit; measured without recursion.
    EXPECT_TRUE(json_too_deep(nlohmann::json::parse(nested(100'000))));
    // A deep member after shallow ones is found too.
    auto late = nlohmann::json::parse("{\"a\":[],\"b\":" + nested(kMaxJsonDepth) + "}");
    // The outer object adds one level to the kMaxJsonDepth levels under "b", which puts the value
    // just over the limit, while "a" alone is shallow.
    EXPECT_TRUE(json_too_deep(late));
}

}  // namespace
}  // namespace velmora::core
