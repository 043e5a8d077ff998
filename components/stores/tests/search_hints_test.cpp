#include "velmora/stores/search_hints.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace velmora::stores
