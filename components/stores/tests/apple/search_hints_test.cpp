#include "velmora/stores/apple/search_hints.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "random_text.hpp"

namespace velmora::stores {
namespace {

std::string plist(const std::string& body) {
    return R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>hints</key><array>)" +
           body + "</array></dict></plist>";
}

std::string hint(const std::string& term) {
    return "<dict><key>term</key>\n  <string>" + term +
           "</string><key>url</key><string>https://x</string></dict>";
}

TEST(SearchHints, TermsInTheAnswersOrder) {
    auto hints = read_hints(plist(hint("photo editor") + hint("photo &amp;lt; x") +
                                  hint("Tom &amp; Jerry") + hint("photo editor") + hint("")));
    ASSERT_TRUE(hints.has_value());
    EXPECT_EQ(*hints, (std::vector<std::string>{"photo editor", "photo &lt; x", "Tom & Jerry",
                                                "photo editor", ""}));
}

TEST(SearchHints, ATermOverTwoLinesIsNotMatched) {
    auto hints = read_hints(plist(hint("one") + hint("two\nlines") + hint("three")));
    ASSERT_TRUE(hints.has_value());
    EXPECT_EQ(*hints, (std::vector<std::string>{"one", "three"}));
    hints = read_hints(plist("<key>term</key>x<string>no</string>"));
    ASSERT_TRUE(hints.has_value());
    EXPECT_TRUE(hints->empty());
}

TEST(SearchHints, AnAnswerThatIsNoPropertyList) {
    EXPECT_EQ(read_hints("<html><body>Sorry</body></html>").error(),
              StoreError::unreadable("not a suggestion list"));
    EXPECT_EQ(read_hints("<PLIST>").error(), StoreError::unreadable("not a suggestion list"));
    auto empty = read_hints("<plist></plist>");
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
}

TEST(SearchHints, AddressAndStorefront) {
    EXPECT_EQ(hints_address("tom & jerry"),
              "https://search.itunes.apple.com/WebObjects/MZSearchHints.woa/wa/"
              "hints?clientApplication=Software&term=tom+%26+jerry");
    EXPECT_EQ(storefront_header(143441), "143441-1,29");
}

TEST(SearchHints, SameAsTheTermPatternOnRandomAnswers) {
    static const std::regex term(R"(<key>term</key>\s*<string>(.*?)</string>)");
    RandomText answers({"<key>term</key>", "<string>", "</string>", " ", "\n", "\r", "a", "<",
                        "&amp;", "<key>", "\t"});
    int matched = 0;
    for (int round = 0; round < 5000; ++round) {
        const std::string answer = "<plist>" + answers.next();
        std::vector<std::string> expected;
        for (std::sregex_iterator it(answer.begin(), answer.end(), term), end; it != end; ++it) {
            expected.push_back(std::regex_replace((*it)[1].str(), std::regex("&amp;"), "&"));
        }
        auto hints = read_hints(answer);
        ASSERT_TRUE(hints.has_value());
        matched += expected.empty() ? 0 : 1;
        ASSERT_EQ(*hints, expected) << answer;
    }
    EXPECT_GT(matched, 100);
}

}  // namespace
}  // namespace velmora::stores
