/*
 * Checks topics that users define by a name and a comma-separated list of words. The plain test
 * covers how that text is split and turned into a full-text query; the fixture then stores eight
 * reviews and checks which of them get tagged. Tags arise in two ways: saving a topic searches the
 * reviews already stored, and storing a review compares it with the topics already saved.
 */
#include "velmora/db/reviews/own_topics.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "results_fixture.hpp"
#include "velmora/db/reviews/reviews.hpp"

namespace velmora::db {
namespace {

using testing::ResultsDb;
using Words = std::vector<std::string>;

TEST(OwnTopics, TopicWordsAreNormalisedCommaPieces) {
    struct Case {
        const char* text;
        Words words;
    };
    // Pieces are lower-cased, trimmed and have inner runs of spaces reduced to one. Blank pieces
    // vanish, but duplicates and punctuation stay, so the second case gives "sign in" twice.
    const Case cases[] = {
        {"Crash, ,FREEZE", {"crash", "freeze"}},
        {" Sign   In ,sign in,", {"sign in", "sign in"}},
        {" , ,, ", {}},
        {"", {}},
        {"wi-fi,\"quoted\"", {"wi-fi", "\"quoted\""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(topic_words(c.text), c.words) << c.text;
        // The reader has to give the same pieces one at a time and then an empty result, which
        // ends the loop.
        TopicWordReader reader(c.text);
        Words read;
        while (auto word = next_topic_word(reader)) {
            read.push_back(*word);
        }
        EXPECT_EQ(read, c.words) << c.text;
    }
    // Words are joined by OR, so one is enough to match. Quotes typed by the user are removed
    // before the word gets its own quotes and the prefix star.
    EXPECT_EQ(own_topic_match_query({"crash", "sign in", "\"quoted\""}),
              "\"crash\"* OR \"sign in\"* OR \"quoted\"*");
}

class OwnTopicsStore : public ::testing::Test {
  protected:
    void SetUp() override {
        app = t.add_app("ios", "1");
        const char* texts[] = {"It crashes a lot",  "Nocrash here",      "Love the café",
                               "wi fi never works", "Sign in is broken", "signing in works",
                               "We say \"hi\"",     "Freeze on start-up"};
        std::vector<StoreReview> batch;
        for (std::size_t i = 0; i < std::size(texts); ++i) {
            StoreReview r;
            r.key = fmt::format("k{}", i);
            r.stars = 4;
            r.body = texts[i];
            r.time = "2024-01-01T00:00:00Z";
            batch.push_back(r);
        }
        auto stored = store_reviews(*t, app, "us", batch);
        ASSERT_TRUE(stored);
        // The tests rely on ids coming back in batch order: ids[i] belongs to texts[i].
        ids = stored->ids;
    }

    std::vector<std::int64_t> tagged(std::int64_t topic) {
        std::vector<std::int64_t> out;
        // A tag names an own topic by its id, as in own:1, so it survives a change of the topic's
        // words.
        for (const auto id : t.all<std::int64_t>(
                 "SELECT review_id FROM review_topics WHERE topic=?1 ORDER BY review_id",
                 fmt::format("own:{}", topic))) {
            out.push_back(id);
        }
        return out;
    }

    ResultsDb t;
    std::int64_t app = 0;
    std::vector<std::int64_t> ids;
};

TEST_F(OwnTopicsStore, SavingTagsEveryMatchingStoredReviewThroughTheIndex) {
    struct Case {
        const char* words;
        std::vector<std::size_t> reviews;
    };
    // "crash" finds "It crashes a lot" but not "Nocrash here", since a prefix match has to begin
    // at the start of a token.
    const Case cases[] = {
        {"crash", {0}},           {"cafe", {2}},  // the index drops diacritics
        {"wi-fi", {3}},                           // and splits at punctuation
        {"sign in", {4}},  // consecutive tokens: "signing in" is not "sign in"
        {"sign i", {4}},   // the last one as a prefix
        {"\"hi\"", {6}},   // searched without its quotes
        {"freeze,crash", {0, 7}}, {"nothing", {}},
    };
    for (const auto& c : cases) {
        // The words double as the name, so each case makes a topic of its own and its tags do not
        // mix with those of earlier cases.
        auto id = save_own_topic(*t, c.words, c.words);
        ASSERT_TRUE(id) << c.words;
        std::vector<std::int64_t> expected;
        for (const auto i : c.reviews) {
            expected.push_back(ids[i]);
        }
        EXPECT_EQ(tagged(*id), expected) << c.words;
    }
}

TEST_F(OwnTopicsStore, SavingAgainUnderANameReplacesWordsAndTags) {
    const auto id = save_own_topic(*t, "  Stability ", "crash").value();
    EXPECT_EQ(t.one<std::string>("SELECT name FROM own_topics"), "Stability");
    EXPECT_EQ(tagged(id), (std::vector<std::int64_t>{ids[0]}));

    // The trimmed name finds the same topic, so the id stays. The tag on review 0 must go, while
    // "Sign in is broken" and "Freeze on start-up" gain one.
    EXPECT_EQ(save_own_topic(*t, "Stability", "Freeze, ,BROKEN").value(), id);
    EXPECT_EQ(t.one<std::string>("SELECT words FROM own_topics"), "freeze,broken");
    EXPECT_EQ(tagged(id), (std::vector<std::int64_t>{ids[4], ids[7]}));
    // Names are compared exactly.
    EXPECT_NE(save_own_topic(*t, "stability", "crash").value(), id);

    auto r = read_connection(*t);
    auto topics = list_own_topics(*r).value();
    ASSERT_EQ(topics.size(), 2u);
    EXPECT_EQ(topics[0], (OwnTopic{id, "Stability", {"freeze", "broken"}}));

    // New reviews are tagged as they arrive, by their words.
    StoreReview later;
    later.key = "later";
    later.stars = 1;
    // "freezes" begins with "freeze" and earns the Stability tag; "frozen" would not. The topic
    // named "stability" looks for "crash" and stays out.
    later.body = "frozen? no, it freezes";
    auto stored = store_reviews(*t, app, "us", std::vector<StoreReview>{later}).value();
    EXPECT_EQ(stored.rows.at(0).topics,
              (std::vector<std::string>{"crashes_and_bugs", fmt::format("own:{}", id)}));

    // Deleting takes the tags along and leaves the other topic. An unknown id, as in the last
    // call, counts as success.
    ASSERT_TRUE(delete_own_topic(*t, id));
    EXPECT_TRUE(tagged(id).empty());
    EXPECT_EQ(t.one<std::int64_t>("SELECT count(*) FROM own_topics"), 1);
    ASSERT_TRUE(delete_own_topic(*t, 12345));
}

TEST_F(OwnTopicsStore, RefusesAnEmptyNameOrNoWords) {
    // A name or word list made of blanks counts as empty. Whichever is lacking, the message is the
    // same and no row is written.
    for (auto [name, words] :
         {std::pair{"Ads", " , ,"}, std::pair{"  ", "ads"}, std::pair{"", ""}}) {
        auto r = save_own_topic(*t, name, words);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, DbErrorKind::invalid);
        EXPECT_EQ(r.error().message, "Give it a name and at least one word.");
    }
    EXPECT_EQ(t.one<std::int64_t>("SELECT count(*) FROM own_topics"), 0);
}

TEST_F(OwnTopicsStore, AWordWithoutSearchableTextTagsNothingAndDoesNotFail) {
    // These words are not blank, so the topic is saved, but they hold no token to search for. They
    // must find nothing instead of causing a MATCH syntax error.
    for (const char* words : {"\"\"", "!!", "\"", "…"}) {
        auto id = save_own_topic(*t, words, words);
        ASSERT_TRUE(id) << words << ": " << db_error_debug(id.error());
        EXPECT_TRUE(tagged(*id).empty()) << words;
    }
    // The unsearchable word drops out of the query and "crash" still tags its review.
    auto id = save_own_topic(*t, "mixed", "!!,crash");
    ASSERT_TRUE(id);
    EXPECT_EQ(tagged(*id), (std::vector<std::int64_t>{ids[0]}));
}

}  // namespace
}  // namespace velmora::db
