/*
 * Holds parse_json_value and json_too_deep to their limits: depth at and past kMaxJsonDepth,
 * malformed texts, very large flat ones, and agreement with nlohmann's own parser. Most deep
 * inputs come from nested(), which opens an exact number of containers, so the last accepted level
 * and the first refused one can both be tried. Refusals are judged by the error's message and
 * line, accepted values by comparison with what nlohmann::json::parse builds from the same text.
 */
#include "velmora/core/strict_json_value.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace velmora::core {
namespace {

// Even levels are arrays and odd ones objects, so both kinds count towards the depth. nested(3)
// gives [{"a":[1]}], and the closing loop must use the same parity as the opening one to stay
// well-formed.
std::string nested(std::size_t levels, std::string_view inner = "1") {
    std::string text;
    for (std::size_t k = 0; k < levels; ++k) {
        text += k % 2 == 0 ? "[" : "{\"a\":";
    }
    text += inner;
    // The test comes before the decrement, so the body sees levels - 1 down to 0, and zero levels
    // skip the loop.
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
    // The two texts holding a NUL byte need an explicit length, as a plain literal would end at
    // the NUL and lose the bytes after it.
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
        // nlohmann starts its exception texts with a "[json.exception..." tag, which must not
        // reach the caller.
        EXPECT_EQ(parsed.error().message.find("[json.exception"), std::string::npos)
            << parsed.error().message;
    }
    auto second_line = parse_json_value("{\n\"a\": x}");
    ASSERT_FALSE(second_line.has_value());
    EXPECT_EQ(second_line.error().line, 2u);
}

TEST(StrictJsonValue, LargeFlatValuesRead) {
    const std::string big(8'000'000, 'x');
    // The escaped NUL is valid JSON, unlike the raw NUL byte refused above, and must arrive as a
    // one-byte string.
    auto text = parse_json_value("[\"" + big + "\",\"\\u0000\"]");
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ((*text)[0].get<std::string>().size(), big.size());
    EXPECT_EQ((*text)[1].get<std::string>(), std::string(1, '\0'));

    std::string wide = "[";
    // 200,000 sibling arrays are never more than two levels deep, so a limit that counted opened
    // containers instead of currently open ones would fail here.
    for (int k = 0; k < 200'000; ++k) {
        wide += k == 0 ? "[]" : ",[]";
    }
    wide += "]";
    auto many = parse_json_value(wide);
    ASSERT_TRUE(many.has_value());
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
        SCOPED_TRACE(text.substr(0, 60));
        auto parsed = parse_json_value(text);
        ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
        EXPECT_EQ(*parsed, nlohmann::json::parse(text));
    }
}

TEST(StrictJsonValue, DepthOfAParsedValue) {
    EXPECT_FALSE(json_too_deep(nlohmann::json(1)));
    EXPECT_FALSE(json_too_deep(nlohmann::json::parse(nested(kMaxJsonDepth))));
    EXPECT_TRUE(json_too_deep(nlohmann::json::parse(nested(kMaxJsonDepth + 1))));
    // Built by the library's own parser, which has no limit; measured without recursion.
    EXPECT_TRUE(json_too_deep(nlohmann::json::parse(nested(100'000))));
    // A deep member after shallow ones is found too.
    auto late = nlohmann::json::parse("{\"a\":[],\"b\":" + nested(kMaxJsonDepth) + "}");
    // The object around nested(kMaxJsonDepth) adds one level, which puts the member b one past the
    // limit.
    EXPECT_TRUE(json_too_deep(late));
}

}  // namespace
}  // namespace velmora::core
