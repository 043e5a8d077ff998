#include "velmora/core/pages/keyword_lists.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::core {
namespace {

using Texts = std::vector<std::string>;

TEST(StarterKeywords, Cases) {
    struct Case {
        std::string name;
        std::string subtitle;
        Texts ideas;
    };
    const std::vector<Case> cases = {
        {"Photo Editor - Collage Maker",
         "Edit pictures & videos",
         {"photo editor", "photo", "editor", "collage maker", "collage", "maker", "edit pictures",
          "edit", "pictures", "videos"}},
        {"The Best App for Notes", "", {"best", "notes"}},
        {"Daily Habit Tracker",
         "",
         {"daily habit", "daily", "habit tracker", "habit", "tracker", "daily habit tracker"}},
        {"Daily Habit Tracker Pro",
         "",
         {"daily habit", "daily", "habit tracker", "habit", "tracker pro", "tracker", "pro"}},
        {"TV Guide", "", {"tv guide", "guide"}},
        {"Notes: Planner", "Planner \u2014 Notes", {"notes", "planner"}},
        {"- & the | app / for", "", {}},
        {"Focus|Timer", "", {"focus", "timer"}},  // a bar cuts the name even without blanks
        {"Fotos f\u00FCr Familie", "", {"fotos", "familie"}},
        {"Zoom\u00B7Crop", "", {"zoom", "crop"}},  // middle dot separates: no pair
    };
    for (const auto& c : cases) {
        EXPECT_EQ(starter_keywords(c.name, c.subtitle), c.ideas) << c.name << " | " << c.subtitle;
    }
}

TEST(SplitKeywordList, Cases) {
    const std::vector<std::pair<std::string, Texts>> cases = {
        {"Photo Editor, photo  editor;PHOTO EDITOR\nCollage", {"Photo Editor", "Collage"}},
        {"a,,b", {"a", "b"}},
        {"   ,\t\r\n; \u3000 ", {}},
        {"  Photo \u00A0  Editor  \r\nx", {"Photo Editor", "x"}},
        {"\u5199\u771F\u3001\u52A0\u5DE5\uFF0C\u30A2\u30D7\u30EA",
         {"\u5199\u771F", "\u52A0\u5DE5", "\u30A2\u30D7\u30EA"}},
        {"one\u060Ctwo", {"one", "two"}},
        {"a\u200Bb", {"a\u200Bb"}},  // zero width space is not white space here
        {"", {}},
    };
    for (const auto& [text, keywords] : cases) {
        EXPECT_EQ(split_keyword_list(text), keywords) << text;
    }
}

TEST(SplitKeywordList, LongestKeyword) {
    const std::string hundred(100, 'k');
    EXPECT_EQ(split_keyword_list(hundred), Texts{hundred});
    EXPECT_EQ(split_keyword_list(hundred + "k"), Texts{});
    // A dropped piece leaves no key behind: 101 characters ("e" and a combining accent, 50 times,
    // and "x") are dropped, and a later 51-character piece with the same key is kept.
    std::string decomposed;
    std::string composed;
    for (int i = 0; i < 50; ++i) {
        decomposed += "e\u0301";
        composed += "\u00E9";
    }
    decomposed += "x";
    composed += "x";
    EXPECT_EQ(split_keyword_list(decomposed + "\n" + composed), Texts{composed});
    // Characters, not bytes, count: 100 ideographs (300 bytes) are kept.
    std::string ideographs;
    for (int i = 0; i < 100; ++i) {
        ideographs += "\u5199";
    }
    EXPECT_EQ(split_keyword_list(ideographs), Texts{ideographs});
    EXPECT_EQ(split_keyword_list(ideographs + "\u5199"), Texts{});
}

}  // namespace
}  // namespace velmora::core
