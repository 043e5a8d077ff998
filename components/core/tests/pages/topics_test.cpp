/*
 * Checks the table of review topics for a language and the matching of a review's title and body
 * against it. classify_review answers with topic ids, and the expected lists here follow the order
 * of the table rather than the order in which the words occur in the review.
 */
#include "velmora/core/pages/topics.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::core {
namespace {

using Ids = std::vector<std::string_view>;

TEST(Topics, EnglishTableInFileOrder) {
    const auto* en = topics_for_lang("en");
    // Stops the test on a null table, because the loop below dereferences it.
    ASSERT_NE(en, nullptr);
    std::vector<std::string> ids;
    for (const Topic& t : *en) {
        ids.push_back(t.id);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"price_and_subscription", "crashes_and_bugs",
                                             "lost_data_and_sync", "widgets", "reminders", "ads",
                                             "hard_to_use", "support", "updates"}));
    EXPECT_EQ(en->front().label, "Price and subscription");
    EXPECT_EQ((*en)[6].label, "Hard to use");
    EXPECT_EQ(topics_for_lang("de"), nullptr);
    // Language codes are matched by exact case. For such an unknown code the lookup gives null,
    // while classify_review gives an empty list.
    EXPECT_EQ(topics_for_lang("EN"), nullptr);
    EXPECT_EQ(classify_review("EN", "crash", "crash"), Ids{});
}

struct ReviewCase {
    std::string title;
    std::string body;
    Ids topics;
};

TEST(ClassifyReview, Cases) {
    // Matches respect word boundaries: "Downloads" contains "ads" but gives nothing. Context
    // matters as well: "since the update" adds the updates topic and "after the update" does not,
    // and "$5" needs a word such as "costs" beside it. In "Ads everywhere" with "and it crashes",
    // crashes_and_bugs comes first because it stands earlier in the table.
    const std::vector<ReviewCase> cases = {
        {"Too many ADS", "", {"ads"}},
        {"Downloads", "", {}},
        {"Lost", "everything since the update", {"lost_data_and_sync", "updates"}},
        {"Lost", "everything after the update", {"lost_data_and_sync"}},
        {"Ads everywhere", "and it crashes", {"crashes_and_bugs", "ads"}},
        {"Popups", "", {"ads"}},
        {"", "a pop-up again", {"ads"}},
        {"pop up", "", {"ads"}},
        {"won't open", "", {"crashes_and_bugs"}},
        {"wont open", "", {"crashes_and_bugs"}},
        {"won\u2019t open", "", {"crashes_and_bugs"}},
        // "." takes every character but a line feed, carriage returns and separators included.
        {"won\rt open", "", {"crashes_and_bugs"}},
        {"pop\u2028up", "", {"ads"}},
        {"pop\u0085up", "", {"ads"}},
        {"won\nt open", "", {}},
        {"only $5", "", {}},
        {"costs $5", "", {"price_and_subscription"}},
        {"PREMIUM is a scam", "", {"price_and_subscription"}},
        {"Nice", "love it", {}},
        {"caf\u00E9 ads", "", {"ads"}},  // a boundary after a non-ASCII letter
        {"WIDGETS", "NOTIFICATIONS", {"widgets", "reminders"}},
        {"", "asked for a REFUND, no response", {"support"}},
        // Simple case folding: "ß" is not "ss", the long s is "s".
        {"PROGRE\u00DF GONE", "", {}},
        {"PROGRESS GONE", "", {"lost_data_and_sync"}},
        {"\u017FYNC failed", "", {"lost_data_and_sync"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(classify_review("en", c.title, c.body), c.topics) << c.title << " | " << c.body;
    }
}

}  // namespace
}  // namespace velmora::core
