/*
 * Runs base64_encode and base64_decode over the padded standard form and the unpadded url form, in
 * both directions. Decoding is strict: a text of the other form, a partial text or a stray
 * character gives nullopt, unless the caller lists that character as ignored.
 */
#include "velmora/core/text/base64.hpp"

#include <gtest/gtest.h>

#include <array>

namespace velmora::core {
namespace {

TEST(Base64, BothFormsBothWays) {
    struct Case {
        std::string bytes;
        std::string standard;
        std::string url;
    };
    // The bytes fb ff split into the six-bit values 62, 63 and 60, and the first two are where the
    // alphabets differ: +/8= against -_8.
    const Case cases[] = {
        {"", "", ""},
        {"f", "Zg==", "Zg"},
        {"fo", "Zm8=", "Zm8"},
        {"foo", "Zm9v", "Zm9v"},
        {"\xfb\xff", "+/8=", "-_8"},
        {std::string("\0\x01", 2), "AAE=", "AAE"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64_encode(c.bytes, Base64Form::standard), c.standard);
        EXPECT_EQ(base64_encode(c.bytes, Base64Form::url), c.url);
        EXPECT_EQ(base64_decode(c.standard, Base64Form::standard), c.bytes) << c.standard;
        EXPECT_EQ(base64_decode(c.url, Base64Form::url), c.bytes) << c.url;
    }
    const std::array<unsigned char, 2> raw{0xfb, 0xff};
    EXPECT_EQ(base64_encode(raw, Base64Form::url), "-_8");
}

TEST(Base64, OnlyAWholeTextOfItsForm) {
    // A lone "a" carries six bits, too few for one byte.
    for (const char* bad : {"-_8=", "+/8", "a b", "a", "Zm9v!", "Zm9v\n"}) {
        EXPECT_EQ(base64_decode(bad, Base64Form::url), std::nullopt) << bad;
    }
    // "Zg" and "Zm8" are good url texts, refused here for their missing padding.
    for (const char* bad : {"-_8=", "Zg", "Zm8", "Zg==Zg==x", "Zm9v!"}) {
        EXPECT_EQ(base64_decode(bad, Base64Form::standard), std::nullopt) << bad;
    }
    // The characters given as ignored may stand anywhere; others still fail.
    EXPECT_EQ(base64_decode("Zm\r\n9v \n", Base64Form::standard, "\r\n "), "foo");
    EXPECT_EQ(base64_decode("Zm\t9v", Base64Form::standard, "\r\n "), std::nullopt);
}

}  // namespace
}  // namespace velmora::core
