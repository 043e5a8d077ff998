/*
 * Pins down how texts are turned into comparable keys and how keywords are looked up in them.
 * normalize_text folds case, compatibility forms and blanks; compact_text and text_words are
 * checked for the same folding, and keyword_in_text for matching on words. The matcher is checked
 * twice, by a table of cases and by random texts against a plain reference built on text_words and
 * compact_text. The last tests cover trimming, character counts and lower-casing a first letter.
 */
#include "velmora/core/text/text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace velmora::core {
namespace {

struct NormCase {
    std::string input;
    std::string key;
};

TEST(NormalizeText, Keys) {
    const std::vector<NormCase> cases = {
        {"", ""},
        {" \t\n\u3000\u00A0 ", ""},
        {"  Photo \t\n Editor  ", "photo editor"},
        {"\rPhoto\r\nEditor\r", "photo editor"},  // carriage returns, as pasted from Windows
        {"\uFF21\uFF22\uFF23\u3000\uFF44\uFF45\uFF46", "abc def"},  // full-width letters
        {"\u0130stanbul", "istanbul"},
        {"ISTANBUL", "istanbul"},
        {"Stra\u00DFe", "stra\u00DFe"},
        {"STRASSE", "strasse"},
        {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C3"},  // no final sigma
        {"a\u200Bb", "a b"},
        {"\uFEFFabc", "abc"},
        {"a \u200B\uFEFF\u2028 b", "a b"},
        {"\uFB01", "fi"},       // ligature
        {"\u2460", "1"},        // circled one
        {"\u338F", "kg"},       // square kg
        {"e\u0301", "\u00E9"},  // composed after NFKC
        {"\u00C0\u00DE\u00D7", "\u00E0\u00FE\u00D7"},
        {"\u00B5", "\u03BC"},  // micro sign folds to mu under NFKC
        {"Caf\u00C9  \u0085 Bar", "caf\u00E9 bar"},
        {"\u1E9E", "\u00DF"},  // capital sharp s lower-cases to sharp s
        {"\xFF"
         "A",
         "\uFFFD"
         "a"},  // ill-formed bytes become U+FFFD
        {"\u5199\u771F \u52A0\u5DE5", "\u5199\u771F \u52A0\u5DE5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalize_text(c.input), c.key) << "input: " << c.input;
    }
}

TEST(NormalizeText, KeyIsStable) {
    // Normalising a key again gives the same key, for ASCII and non-ASCII texts alike.
    for (const std::string text :
         {"  Photo   EDITOR ", "\u0130STANBUL \u00C9t\u00E9", "\uFF21\u3000b"}) {
        const std::string key = normalize_text(text);
        // A key that changed when normalised again would no longer equal itself wherever a stored
        // key is passed back in.
        EXPECT_EQ(normalize_text(key), key);
    }
}

TEST(CompactText, DropsAllBlanks) {
    EXPECT_EQ(compact_text("  Photo \t Editor \u3000Pro "), "photoeditorpro");
    EXPECT_EQ(compact_text("\u5199\u771F \u52A0\u5DE5"), "\u5199\u771F\u52A0\u5DE5");
    EXPECT_EQ(compact_text(""), "");
}

TEST(TextWords, SplitsAtNonWordCharacters) {
    using W = std::vector<std::string>;
    EXPECT_EQ(text_words("Photo-Editor: Pro 2!"), (W{"photo", "editor", "pro", "2"}));
    EXPECT_EQ(text_words("don't"), (W{"don", "t"}));
    // The underscore and the runic number U+16EE do not split a word, and the Roman numeral U+2162
    // unfolds to iii under NFKC.
    EXPECT_EQ(text_words("a a_b \u00C9t\u00E9\u16EEx\u2162"),
              (W{"a", "a_b", "\u00E9t\u00E9\u16EExiii"}));
    // The slash that NFKC puts into the fraction splits it into 1 and 2, while the Arabic-Indic
    // digits stay as they are.
    EXPECT_EQ(text_words("\u00BD and \u0661\u0662"),
              (W{"1", "2", "and", "\u0661\u0662"}));  // NFKC ½ → 1⁄2
    EXPECT_EQ(text_words("!!! -- ..."), W{});
    EXPECT_EQ(text_words(""), W{});
}

struct MatchCase {
    std::string keyword;
    std::string text;
    bool found;
};

TEST(KeywordInText, Cases) {
    // Each keyword word must be found, in any order, give or take one final "s"; a repeated word
    // may be met by the same text word. Chinese, Japanese and Thai keywords may also match as a
    // run of characters inside the text with the blanks removed, since these scripts do not put
    // spaces between words.
    const std::vector<MatchCase> cases = {
        {"photo editor", "Photo Editors Pro", true},
        {"apps", "App", true},
        {"app", "Apps", true},
        {"photo", "Photography", false},
        {"editor photo", "photo editor", true},
        {"photo photo", "photo", true},
        {"photo editor", "photo", false},
        {"!!!", "!!! anything", false},
        {"", "", false},
        {"", "photo", false},
        {"appss", "app", false},  // only one "s" either way
        {"\u5199\u771F \u52A0\u5DE5", "\u5199\u771F\u52A0\u5DE5\u30A2\u30D7\u30EA", true},
        {"\u0E41\u0E15\u0E48\u0E07\u0E23\u0E39\u0E1B",
         "\u0E41\u0E2D\u0E1B\u0E41\u0E15\u0E48\u0E07\u0E23\u0E39\u0E1B\u0E20\u0E32\u0E1E", true},
        {"\uC0AC\uC9C4\uD3B8\uC9D1", "\uC0AC\uC9C4 \uD3B8\uC9D1 \uC571",
         false},  // Hangul: no fallback
        {"\u5199\u771F", "\u52A0\u5DE5\u30A2\u30D7\u30EA", false},
        {"\u0130STANBUL", "istanbul guide", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keyword_in_text(c.keyword, c.text), c.found) << c.keyword << " in " << c.text;
    }
}

// The matching rule as first written: every keyword word against every text word.
bool reference_keyword_in_text(std::string_view keyword, std::string_view text) {
    // Equal, or longer by exactly one final "s" on either side. For "apps" and "app" the sizes are
    // 4 and 3, the longer ends in "s" and starts with the shorter, so they match; "appss" is two
    // longer and does not.
    const auto same_word = [](std::string_view k, std::string_view t) {
        return t == k || (t.size() == k.size() + 1 && t.back() == 's' && t.starts_with(k)) ||
               (k.size() == t.size() + 1 && k.back() == 's' && k.starts_with(t));
    };
    const auto wanted = text_words(keyword);
    // Without this an empty keyword, or one such as "!!!", would leave all at true and match every
    // text.
    if (wanted.empty()) {
        return false;
    }
    const auto words = text_words(text);
    bool all = true;
    for (const auto& k : wanted) {
        bool any = false;
        for (const auto& t : words) {
            any = any || same_word(k, t);
        }
        all = all && any;
    }
    if (all) {
        return true;
    }
    // Only the pieces below of a script written without spaces: the Kanji and the Thai letter.
    if (keyword.find("\u5199") == std::string_view::npos &&
        keyword.find("\u0E41") == std::string_view::npos) {
        return false;
    }
    // Dropping the blanks on both sides lets a keyword typed with a space match a text written
    // without one, and the other way round.
    return compact_text(text).find(compact_text(keyword)) != std::string::npos;
}

TEST(KeywordInText, SameAsEveryWordAgainstEveryWordOnRandomTexts) {
    // The pieces are chosen to collide: a, as and ass differ by one "s" each, capitals test the
    // folding, and the Kanji and the Thai letter reach the fallback.
    const std::vector<std::string> pieces = {"a",  "as", "ass", "s",      "b",      "bs", "A",
                                             "AS", " ",  " ",   "\u5199", "\u0E41", "-",  "\u00DF"};
    // A fixed seed, with plain remainders instead of a library distribution, gives the same texts
    // on every run and every standard library.
    std::mt19937 random(11);
    const auto next = [&](std::size_t most) {
        std::string text;
        // The length is drawn once, from 0 to most, so empty keywords and texts occur too.
        for (std::size_t n = random() % (most + 1); n > 0; --n) {
            text += pieces[random() % pieces.size()];
        }
        return text;
    };
    int found = 0;
    for (int round = 0; round < 20000; ++round) {
        const std::string keyword = next(6);
        const std::string text = next(16);
        const bool expected = reference_keyword_in_text(keyword, text);
        found += expected ? 1 : 0;
        ASSERT_EQ(keyword_in_text(keyword, text), expected) << keyword << " in " << text;
    }
    // Guards the test itself: with more than 500 matches and more than 1,000 misses in 20,000
    // rounds, agreement cannot come from one constant answer.
    EXPECT_GT(found, 500);
    EXPECT_LT(found, 19000);
}

TEST(TrimWhiteSpace, BothEnds) {
    EXPECT_EQ(trim_white_space("\u3000 a b\u00A0\n"), "a b");
    EXPECT_EQ(trim_white_space(" \t "), "");
    EXPECT_EQ(trim_white_space("\u200Bx\u200B"), "\u200Bx\u200B");  // not white space
    // Characters are counted, not bytes: these four take 1 + 2 + 3 + 4 = 10 bytes.
    EXPECT_EQ(scalar_count("a\u00E9\u5199\U0001F600"), 4u);
}

TEST(TextTest, LowercaseFirst) {
    // The rest of the text must stay untouched, so "ÉTÉ" gives "éTÉ". Ill-formed bytes are handed
    // back as they are, where normalize_text would put U+FFFD.
    const std::pair<const char*, const char*> cases[] = {
        {"Released", "released"},
        {"Ärger", "ärger"},
        {"×2", "×2"},
        {"ÉTÉ", "éTÉ"},
        {"", ""},
        {"\u0130stanbul", "i\u0307stanbul"},
        {"ß", "ß"},
        {"Ωmega", "ωmega"},
        {"already", "already"},
        {"\xFF"
         "Ab",
         "\xFF"
         "Ab"},  // an ill-formed first character stays
        {"\xC3", "\xC3"},
    };
    for (auto [in, out] : cases) {
        EXPECT_EQ(lowercase_first(in), out) << in;
    }
}

}  // namespace
}  // namespace velmora::core
