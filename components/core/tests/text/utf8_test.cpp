#include "velmora/core/text/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::core {
namespace {

TEST(Utf8Lossy, EachMaximalIllFormedPartBecomesOneReplacement) {
    struct Case {
        std::string in;
        std::string out;
    };
    const std::string r = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"plain caf\xC3\xA9 \xF0\x9F\x98\x80", "plain caf\xC3\xA9 \xF0\x9F\x98\x80"},
        {"a\xFF"
         "b",
         "a" + r + "b"},
        {"\xC3", r},  // cut off at the end
        {"\xE2\x82"
         "x",
         r + "x"},                            // a cut-off sequence is one replacement
        {"\xED\xA0\x80", r + r + r},          // surrogates are not UTF-8
        {"\xC0\xAF", r + r},                  // over-long
        {"\xF4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
        {std::string("\0x", 2), std::string("\0x", 2)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_lossy(c.in), c.out);
    }
}

// Long ASCII runs are passed over in steps of eight bytes: a bad or multi-byte sequence at every
// place around a step's edges is still found.
TEST(Utf8Lossy, FindsEverySequenceAroundTheStepsOverAscii) {
    const std::string r = "\xEF\xBF\xBD";
    for (std::size_t before = 0; before <= 17; ++before) {
        for (std::size_t after = 0; after <= 9; ++after) {
            const std::string a(before, 'a'), b(after, 'b');
            EXPECT_EQ(utf8_lossy(a + "\xFF" + b), a + r + b) << before << " " << after;
            EXPECT_EQ(utf8_lossy(a + "\xE2\x82" + b), a + r + b) << before << " " << after;
            EXPECT_EQ(utf8_lossy(a + "\xC3\xA9" + b), a + "\xC3\xA9" + b) << before << " " << after;
            EXPECT_FALSE(is_valid_utf8(a + "\x80" + b)) << before << " " << after;
            EXPECT_TRUE(is_valid_utf8(a + "\xF0\x9F\x98\x80" + b)) << before << " " << after;
        }
    }
}

TEST(Utf8, SequenceLengthsAndChecks) {
    struct Case {
        std::string text;
        std::size_t first;  // the length of the sequence at 0
        bool valid;
    };
    const Case cases[] = {
        {"a", 1, true},
        {"\xC3\xA9", 2, true},
        {"\xE2\x82\xAC", 3, true},
        {"\xF0\x9F\x98\x80", 4, true},
        {"\xF4\x8F\xBF\xBF", 4, true},   // U+10FFFF
        {"\xC3", 0, false},              // cut off
        {"\xC0\xAF", 0, false},          // over-long
        {"\xE0\x80\xAF", 0, false},      // over-long
        {"\xF0\x8F\xBF\xBF", 0, false},  // over-long: U+FFFF in four bytes
        {"\xED\xA0\x80", 0, false},      // a surrogate
        {"\xF4\x90\x80\x80", 0, false},  // beyond U+10FFFF
        {"\x80", 0, false},
        {"\xFF", 0, false},
        {"a\xFF", 1, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_sequence_length(c.text, 0), c.first) << c.text;
        EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
    }
    EXPECT_TRUE(is_valid_utf8(""));
}

TEST(Utf8, DecodingAndEncodingRoundTrip) {
    std::string out;
    for (char32_t c : {U'a', U'\u00E9', U'\u20AC', U'\U0001F600', U'\U0010FFFF'}) {
        out.clear();
        append_utf8(out, c);
        std::size_t i = 0;
        EXPECT_EQ(next_char(out, i), c);
        EXPECT_EQ(i, out.size());
    }
    // An ill-formed part decodes as one U+FFFD and is stepped over whole.
    const std::string bad = "\xE2\x82x";
    std::size_t i = 0;
    EXPECT_EQ(next_char(bad, i), U'\uFFFD');
    EXPECT_EQ(i, 2u);
    EXPECT_EQ(next_char(bad, i), U'x');
    EXPECT_TRUE(is_ascii("plain"));
    EXPECT_FALSE(is_ascii("caf\xC3\xA9"));
}

// Where a text may be cut: the character starts, the first characters of a text and the end
// of a text whose last character may have been cut off.
TEST(Utf8, CutsAtCharacters) {
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // a é € 😀
    const bool starts[] = {true, true, false, true, false, false, true, false, false, false, true};
    for (std::size_t i = 0; i <= text.size(); ++i) {
        EXPECT_EQ(is_char_start(text, i), starts[i]) << i;
    }
    const std::pair<std::size_t, std::size_t> before[] = {{0, 0},  {1, 0}, {3, 1}, {6, 3},
                                                          {10, 6}, {2, 1}, {9, 6}};
    for (const auto& [end, start] : before) {
        EXPECT_EQ(char_start_before(text, end), start) << end;
    }
    EXPECT_EQ(char_start_before("\x80\x80", 2), 0u);

    struct Case {
        std::size_t n;
        std::string first;
    };
    const Case firsts[] = {{0, ""}, {1, "a"}, {2, "a\xC3\xA9"}, {4, text}, {10, text}};
    for (const auto& c : firsts) {
        EXPECT_EQ(first_chars(text, c.n), c.first) << c.n;
    }
    EXPECT_EQ(first_chars("\xE2\x82x\xFF", 2), "\xE2\x82x");  // an ill-formed part is one

    // Every cut of the text keeps its whole characters only.
    const std::size_t whole[] = {0, 1, 1, 3, 3, 3, 6, 6, 6, 6, 10};
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        EXPECT_EQ(whole_chars_length(std::string_view(text).substr(0, cut)), whole[cut]) << cut;
    }
    EXPECT_EQ(whole_chars_length("\x80\x80"), 2u);  // stray bytes are no cut-off character
}

}  // namespace
}  // namespace velmora::core
