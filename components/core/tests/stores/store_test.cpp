/*
 * Checks how Store and Platform values are read from plain text and from JSON, and the exact
 * wording of each refusal. The parse functions answer with an empty optional, while the from_text
 * and read functions carry a message as their error. The JSON readers take either a string or an
 * object whose single key is the name and whose value is null.
 */
#include "velmora/core/stores/store.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace velmora::core {
namespace {

using nlohmann::json;

TEST(Platform, ParsesExactTextsOnly) {
    EXPECT_EQ(parse_platform("iphone"), Platform::iphone);
    EXPECT_EQ(parse_platform("ipad"), Platform::ipad);
    EXPECT_EQ(parse_platform("mac"), Platform::mac);
    for (const char* bad : {"iPhone", "IPAD", " mac", "iphone ", ""}) {
        EXPECT_EQ(parse_platform(bad), std::nullopt) << bad;
    }
    // Writing and reading must agree for each platform, so a text changed on one side only fails
    // here.
    for (Platform p : {Platform::iphone, Platform::ipad, Platform::mac}) {
        EXPECT_EQ(parse_platform(platform_text(p)), p);
    }
    EXPECT_EQ(parse_store(store_text(Store::ios)), Store::ios);
    EXPECT_EQ(parse_store(store_text(Store::play)), Store::play);
    // Fixes the number behind the enumerator, so reordering Store fails here.
    EXPECT_EQ(static_cast<int>(Store::play), 1);
}

TEST(Store, UnknownVariantTexts) {
    // The refused text is quoted as given, even when empty. Two choices are joined with "or";
    // three are introduced by "one of".
    EXPECT_EQ(store_from_text("android").error(),
              "unknown variant `android`, expected `ios` or `play`");
    EXPECT_EQ(store_unknown_variant(""), "unknown variant ``, expected `ios` or `play`");
    EXPECT_EQ(device_unknown_variant("tv"),
              "unknown variant `tv`, expected one of `iphone`, `ipad`, `mac`");
    EXPECT_EQ(platform_from_text("ipad"), Platform::ipad);
}

TEST(ReadStoreValue, AcceptsStringOrSingleKeyMap) {
    EXPECT_EQ(read_store_value(json("play")), Store::play);
    EXPECT_EQ(read_store_value(json("ios")), Store::ios);
    EXPECT_EQ(read_store_value(json::parse(R"({"play":null})")), Store::play);
    EXPECT_EQ(read_platform_value(json::parse(R"({"mac":null})")), Platform::mac);
}

TEST(ReadStoreValue, RefusalTexts) {
    // The refusal depends on how far reading got. A value that is neither string nor object is
    // refused by type, an object by its number of keys, a lone key by its name, and a known name
    // by a payload other than null. "2.0" keeps its fraction so that it differs from an integer,
    // and "-0.0" keeps its sign. The thirty-digit number does not fit a 64-bit integer, so it is
    // read as a double: 17 significant digits survive and zeros fill the rest.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"1", "invalid type: integer `1`, expected string or map"},
        {"-5", "invalid type: integer `-5`, expected string or map"},
        {"1.5", "invalid type: floating point `1.5`, expected string or map"},
        {"2.0", "invalid type: floating point `2.0`, expected string or map"},
        // Floating-point numbers are written out in full, never with an exponent.
        {"1e20", "invalid type: floating point `100000000000000000000.0`, expected string or map"},
        {"1e-7", "invalid type: floating point `0.0000001`, expected string or map"},
        {"-2.5e-3", "invalid type: floating point `-0.0025`, expected string or map"},
        {"123456789012345678901234567890",
         "invalid type: floating point `123456789012345680000000000000.0`, expected string or "
         "map"},
        {"-0.0", "invalid type: floating point `-0.0`, expected string or map"},
        {"true", "invalid type: boolean `true`, expected string or map"},
        {"null", "invalid type: unit value, expected string or map"},
        {"[\"ios\"]", "invalid type: sequence, expected string or map"},
        {"{}", "invalid value: map, expected map with a single key"},
        {R"({"ios":null,"play":null})", "invalid value: map, expected map with a single key"},
        {R"("android")", "unknown variant `android`, expected `ios` or `play`"},
        {R"("Play")", "unknown variant `Play`, expected `ios` or `play`"},
        {R"({"web":null})", "unknown variant `web`, expected `ios` or `play`"},
        {R"({"play":5})", "invalid type: integer `5`, expected unit"},
        {R"({"play":"x"})", "invalid type: string \"x\", expected unit"},
        // The found string is shown quoted and escaped the way the JSON reader shows it.
        {R"({"play":"a\u0001\"\\\u00e9\u00a0"})",
         "invalid type: string \"a\\u{1}\\\"\\\\\u00e9\\u{a0}\", expected unit"},
        {R"({"play":{}})", "invalid type: map, expected unit"},
        {R"({"play":[null]})", "invalid type: sequence, expected unit"},
    };
    for (const auto& [input, message] : cases) {
        const auto result = read_store_value(json::parse(input));
        // Must come before error(), which may be called only on a result without a value.
        ASSERT_FALSE(result.has_value()) << input;
        EXPECT_EQ(result.error(), message) << input;
    }
    EXPECT_EQ(read_platform_value(json("iPhone")).error(),
              "unknown variant `iPhone`, expected one of `iphone`, `ipad`, `mac`");
}

}  // namespace
}  // namespace velmora::core
