/*
 * Checks the step from UTF-16 code units to UTF-8 text, and the count of code units a UTF-8 text
 * would need.
 */
#include "velmora/core/text/utf16.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::core {
namespace {

TEST(Utf16ToString, DecodesPairsAndReplacesLoneSurrogates) {
    const std::vector<std::pair<std::u16string, std::string>> cases = {
        {u"", ""},
        {u"A\u00E9\u5199", "A\u00E9\u5199"},
        {{0xD83D, 0xDE00}, "\U0001F600"},
        {{0xD83D}, "\uFFFD"},
        {{0xD83D, 0x0041},
         "\uFFFD"
         "A"},
        {{0xDE00, 0xD83D}, "\uFFFD\uFFFD"},
        {{0xD83D, 0xD83D, 0xDE00}, "\uFFFD\U0001F600"},  // the second high one still pairs
        {{0xDBFF, 0xDFFF}, "\U0010FFFF"},
        {{0x0000}, std::string(1, '\0')},
    };
    for (const auto& [units, text] : cases) {
        EXPECT_EQ(utf16_to_string(units), text);
    }
}

TEST(Utf16Length, CountsCodeUnits) {
    EXPECT_EQ(utf16_length(""), 0u);
    EXPECT_EQ(utf16_length("abc"), 3u);
    EXPECT_EQ(utf16_length("\U0001F600"), 2u);
    EXPECT_EQ(utf16_length("\u00E9"), 1u);
    EXPECT_EQ(utf16_length("e\u0301"), 2u);
    // Two ideographs of one unit each, a surrogate pair and the x: 1 + 1 + 2 + 1 = 5.
    EXPECT_EQ(utf16_length("\u5199\u771F\U0001F600x"), 5u);
}

}  // namespace
}  // namespace velmora::core
