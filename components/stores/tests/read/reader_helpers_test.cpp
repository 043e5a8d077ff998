/*
 * Checks the small helpers the store readers share: sizing artwork addresses, form encoding,
 * decoding entities and listing JSON entries. Most cases are tables of exact strings, and the last
 * test compares the artwork helper with a regular expression on random addresses.
 */
#include "velmora/stores/read/reader_helpers.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "random_text.hpp"

namespace velmora::stores {
namespace {

TEST(ArtworkUrl, TemplatesAndSizedAddresses) {
    struct Case {
        const char* image;
        int width;
        int height;
        const char* expected;
    };
    // Placeholders are filled wherever they occur, with "bb" for {c} and "jpg" for {f}. Otherwise
    // a size part in the last path segment is replaced whole, so "100x100w-75.webp" becomes
    // "256x256bb.jpg". An address with neither, such as one ending in "0x0ss-85.jpg", comes back
    // unchanged.
    const Case cases[] = {
        {"https://is1.mzstatic.com/a/b/{w}x{h}{c}.{f}", 256, 256,
         "https://is1.mzstatic.com/a/b/256x256bb.jpg"},
        {"https://is1.mzstatic.com/a/b/{w}x{h}{c}.{f}", 600, 1300,
         "https://is1.mzstatic.com/a/b/600x1300bb.jpg"},
        {"https://x/{w}x{h}-{w}.{f}?c={c}", 10, 20, "https://x/10x20-10.jpg?c=bb"},
        {"https://is1.mzstatic.com/a/source/512x512bb.png", 256, 256,
         "https://is1.mzstatic.com/a/source/256x256bb.jpg"},
        {"https://is1.mzstatic.com/a/source/100x100w-75.webp", 256, 256,
         "https://is1.mzstatic.com/a/source/256x256bb.jpg"},
        {"https://is1.mzstatic.com/a/mzl.png/392x696bb.jpg", 600, 1300,
         "https://is1.mzstatic.com/a/mzl.png/600x1300bb.jpg"},
        {"https://is1.mzstatic.com/a/image.jpg", 256, 256, "https://is1.mzstatic.com/a/image.jpg"},
        // The size part must end the address.
        {"https://x/512x512bb.png?x=1", 256, 256, "https://x/512x512bb.png?x=1"},
        {"https://x/0x0ss-85.jpg", 256, 256, "https://x/0x0ss-85.jpg"},
        {"", 256, 256, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(artwork_url(c.image, c.width, c.height), c.expected) << c.image;
    }
}

TEST(EncodeQuery, FormEncodesEveryByteButTheSafeOnes) {
    EXPECT_EQ(encode_query("photo editor"), "photo+editor");
    // Encoding works on UTF-8 bytes, so the one letter "é" becomes two escapes.
    EXPECT_EQ(encode_query("café"), "caf%C3%A9");
    EXPECT_EQ(encode_query("tom & jerry"), "tom+%26+jerry");
    EXPECT_EQ(encode_query("a*b-c.d_e~f/g?h=i+j%"), "a*b-c.d_e%7Ef%2Fg%3Fh%3Di%2Bj%25");
    EXPECT_EQ(encode_query(""), "");
}

TEST(DecodeEntities, EachEntityInOnePassAmpersandLast) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // If the ampersand were decoded first, "&amp;lt;" would turn into "&lt;" and then into "<".
    // Decoded last, it stops at "&lt;".
    const Case cases[] = {
        {"&lt;b&gt; &quot;x&quot; &#39;y&#39; &#34;z&#34; &apos;w&apos;",
         "<b> \"x\" 'y' \"z\" 'w'"},
        {"a&nbsp;b", "a b"},
        {"&amp;lt;", "&lt;"},
        {"&amp;amp;", "&amp;"},
        {"Tom &amp; Jerry", "Tom & Jerry"},
        {"&unknown; & &#x41;", "&unknown; & &#x41;"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_entities(c.text), c.expected) << c.text;
    }
}

TEST(EntryList, NullArrayAndSingleValue) {
    EXPECT_TRUE(entry_list(nullptr).empty());
    const nlohmann::json null_value = nullptr;
    EXPECT_TRUE(entry_list(&null_value).empty());
    const auto array = nlohmann::json::parse(R"([1, {"a": 2}])");
    auto items = entry_list(&array);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(*items[1], array[1]);
    const auto object = nlohmann::json::parse(R"({"a": 1})");
    items = entry_list(&object);
    ASSERT_EQ(items.size(), 1u);
    // Addresses are compared here: a single value is handed back itself, not as a copy, so the
    // list is usable just as long as the document lives.
    EXPECT_EQ(items[0], &object);
}

TEST(ArtworkUrl, SameAsTheSizePatternOnRandomAddresses) {
    static const std::regex size_part(R"(/\d+x\d+(bb|w)?(-\d+)?\.(jpg|png|webp)$)");
    // Ready-made parts such as "/100x100" and "bb.jpg" make full matches common enough, while "b"
    // and "jp" give near misses. No piece has a brace, so the placeholder form stays out of this
    // comparison. The default seed repeats the same texts on each run.
    RandomText texts({"/",     "1",        "23",     "x",         "bb",   "b",  "w",
                      "-",     ".",        "jpg",    "png",       "webp", "jp", "a",
                      "/12x3", "/100x100", "bb.jpg", "w-75.webp", ".png", "-4"});
    int matched = 0;
    for (int round = 0; round < 5000; ++round) {
        const std::string address = texts.next(8);
        const std::string expected = std::regex_replace(address, size_part, "/256x256bb.jpg",
                                                        std::regex_constants::format_first_only);
        matched += expected != address ? 1 : 0;
        ASSERT_EQ(artwork_url(address, 256, 256), expected) << address;
    }
    // If the pattern hardly matched, the rounds would show little more than addresses passing
    // through unchanged, so a minimum of real replacements is required.
    EXPECT_GT(matched, 50);
}

}  // namespace
}  // namespace velmora::stores
