/*
 * Checks the three answers of check_store_texts: a length row for each field of the store, words
 * repeated across fields, and tracked keywords split into covered and missing. The store decides
 * which field ids exist, their limits and whether repeats are looked for. Input is a map from
 * field id to text, and ids without an entry still get a row.
 */
#include "velmora/core/pages/store_texts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::core {
namespace {

using Fields = std::map<std::string, std::string>;
using Texts = std::vector<std::string>;

// Finds a row by id and throws if there is none, so a wrong id fails the test instead of reading a
// bad element. The reference points into check, which must outlive it.
const FieldCheck& row(const CopyCheck& check, const std::string& id) {
    for (const FieldCheck& f : check.fields) {
        if (f.id == id) {
            return f;
        }
    }
    throw std::runtime_error("no row " + id);
}

TEST(CheckStoreTexts, RowsFollowTheStoreTable) {
    const Texts tracked = {"photo", "!!!"};
    // With no texts at all, each row is still there with length 0, and "!!!" lands in missing like
    // an ordinary keyword.
    const CopyCheck ios = check_store_texts(Store::ios, {}, tracked);
    Texts ids;
    for (const FieldCheck& f : ios.fields) {
        ids.push_back(f.id);
        EXPECT_EQ(f.length, 0u);
        EXPECT_FALSE(f.over);
    }
    EXPECT_EQ(ids, (Texts{"name", "subtitle", "keywords", "promo", "description", "whats_new"}));
    EXPECT_TRUE(ios.repeats.empty());
    EXPECT_TRUE(ios.covered.empty());
    EXPECT_EQ(ios.missing, tracked);

    // "promo" is no field of this store, so the entry adds no row.
    const CopyCheck play = check_store_texts(Store::play, {{"promo", "ignored"}}, {});
    ids.clear();
    for (const FieldCheck& f : play.fields) {
        ids.push_back(f.id + "/" + std::to_string(f.limit));
    }
    EXPECT_EQ(ids, (Texts{"title/30", "short/80", "full/4000", "whats_new/500"}));
}

TEST(CheckStoreTexts, LengthsInUtf16Units) {
    struct Case {
        std::string name;
        std::uint64_t length;
        bool over;
    };
    // The App Store name may hold 30 units: 30 passes and 31 is over. A character outside the
    // basic plane takes two units, so 14 letters, four emoji and an "x" make 14 + 8 + 1 = 23. A
    // combining accent counts on its own, unlike the composed letter.
    const std::vector<Case> cases = {
        {std::string(30, 'a'), 30, false},
        {std::string(31, 'a'), 31, true},
        {"\U0001F600", 2, false},
        {"\u00E9", 1, false},
        {"e\u0301", 2, false},
        {std::string(14, 'a') + "\U0001F600\U0001F600\U0001F600\U0001F600" + "x", 23, false},
        {"  spaced  ", 10, false},  // measured unchanged
    };
    for (const auto& c : cases) {
        const CopyCheck check = check_store_texts(Store::ios, {{"name", c.name}}, {});
        const FieldCheck& f = row(check, "name");
        EXPECT_EQ(f.length, c.length) << c.name;
        EXPECT_EQ(f.over, c.over) << c.name;
    }
}

TEST(CheckStoreTexts, RepeatedWordsAcrossAppStoreFields) {
    // Several words stay out of the result: "a" although three fields have it, "photos" because it
    // is not "photo", and "filters" because both uses are in one field. The description does not
    // count, or it would be listed as a third field for "photo" and "editor".
    const Fields fields = {{"name", "Photo Editor a"},
                           {"subtitle", "Edit photos fast a"},
                           {"keywords", "photo,editor,filters,filters,a"},
                           {"description", "photo editor"}};
    const CopyCheck check = check_store_texts(Store::ios, fields, {});
    EXPECT_EQ(check.repeats, (std::vector<WordRepeat>{{"photo", {"name", "keywords"}},
                                                      {"editor", {"name", "keywords"}}}));

    // The map iterates as keywords, name, subtitle, yet the answer follows the store's field
    // order. Words come in order of first use: "crop" from the name, then "zoom" from the
    // subtitle.
    const CopyCheck order = check_store_texts(
        Store::ios, {{"keywords", "zoom,crop"}, {"subtitle", "crop zoom"}, {"name", "Crop"}}, {});
    EXPECT_EQ(order.repeats, (std::vector<WordRepeat>{{"crop", {"name", "subtitle", "keywords"}},
                                                      {"zoom", {"subtitle", "keywords"}}}));

    // The same word in two Google Play fields is not reported.
    const CopyCheck play =
        check_store_texts(Store::play, {{"title", "Photo"}, {"short", "Photo"}}, {});
    EXPECT_TRUE(play.repeats.empty());
}

TEST(CheckStoreTexts, Coverage) {
    // Both output lists keep the order of the tracked list and its duplicates, so "photo editor"
    // is covered twice.
    const Texts tracked = {"photo editor", "\u5199\u771F\u52A0\u5DE5",
                           "collage",      "photo editor",
                           "!!!",          "\u52A0\u5DE5\u30A2\u30D7\u30EA"};
    // The two words of "photo editor" are found although a comma parts them, and the first
    // ideographic keyword is matched across the comma in keywords, since the subtitle lacks its
    // last character. "collage" occurs only in the description, which gives no coverage here.
    const CopyCheck check =
        check_store_texts(Store::ios,
                          {{"name", "Snap"},
                           {"subtitle", "x \u5199\u771F\u52A0"},
                           {"keywords", "photo,editor,\u5199\u771F,\u52A0\u5DE5"},
                           {"description", "collage"}},
                          tracked);
    EXPECT_EQ(check.covered, (Texts{"photo editor", "\u5199\u771F\u52A0\u5DE5", "photo editor"}));
    EXPECT_EQ(check.missing, (Texts{"collage", "!!!", "\u52A0\u5DE5\u30A2\u30D7\u30EA"}));

    // Across the end of one field and the start of the next.
    const CopyCheck across = check_store_texts(
        Store::play, {{"title", "\u5199\u771F"}, {"short", "\u52A0\u5DE5"}}, Texts{"\u771F\u52A0"});
    // The keyword is the last character of the title followed by the first of the short text;
    // neither field holds it whole.
    EXPECT_EQ(across.covered, Texts{"\u771F\u52A0"});
}

}  // namespace
}  // namespace velmora::core
