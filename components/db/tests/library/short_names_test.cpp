#include "velmora/db/library/short_names.hpp"

#include <gtest/gtest.h>

namespace velmora::db {
namespace {

TEST(ShortAppName, SplitsAtTheFirstSuitableSeparator) {
    struct Case {
        const char* name;
        const char* short_name;
        const char* rest;
    } cases[] = {
        {"Notion: Notes, Docs, Tasks", "Notion", "Notes, Docs, Tasks"},
        // A phrase before a single Latin word: the word is the brand.
        {"Photo Editor - Snapseed", "Snapseed", "Photo Editor"},
        {"Photo Editor – Snapseed", "Snapseed", "Photo Editor"},
        {"Photo Editor — 9GAG", "9GAG", "Photo Editor"},
        // Tail of two words, or not starting with an ASCII letter or digit: order kept.
        {"Photo Editor - Snap Seed", "Photo Editor", "Snap Seed"},
        {"Photo Editor - Éditeur", "Photo Editor", "Éditeur"},
        {"Photo Editor - #1", "Photo Editor", "#1"},
        {"Photo Editor | 写真", "Photo Editor", "写真"},
        {"Snapseed - Editor", "Snapseed", "Editor"},
        // A one-character head is not taken; the next separator is tried.
        {"X: the app - Twitter", "Twitter", "X: the app"},
        {"X: one", "X: one", ""},
        {"日: 記 - 日記帳", "日: 記", "日記帳"},
        {"日記：メモ", "日記", "メモ"},
        {"日記｜メモ", "日記", "メモ"},
        {"Trailing: ", "Trailing", ""},
        {"Spaces  :  x", "Spaces", "x"},
        {"Well-Being", "Well-Being", ""},
        {"Time:Keeper", "Time:Keeper", ""},
        {"  Plain name \u00a0", "Plain name", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        auto [short_name, rest] = short_app_name(c.name);
        EXPECT_EQ(short_name, c.short_name) << c.name;
        EXPECT_EQ(rest, c.rest) << c.name;
    }
}

}  // namespace
}  // namespace velmora::db
