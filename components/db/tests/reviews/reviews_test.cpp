/*
 * Checks how a review's text gets its language and the user's own topics, then how batches of
 * reviews are stored. The first tests run tables of cases through the text functions. The later
 * ones each open their own ResultsDb, add an app, pass batches to store_reviews and compare its
 * answer with what the database holds. Within such a test the calls build on rows stored earlier,
 * so their order matters. Age is measured against the fixture's clock, which keeps the results
 * independent of the day the tests run.
 */
#include "velmora/db/reviews/reviews.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "results_fixture.hpp"
#include "velmora/core/text/text.hpp"
#include "velmora/core/time/rfc3339.hpp"
#include "velmora/db/reviews/own_topics.hpp"

namespace velmora::db {
namespace {

std::string language_of(std::string_view base, std::string_view text) {
    const auto words = core::text_words(text);
    return review_language(base, words, text);
}

TEST(ReviewLanguage, DecidesByMarkerWords) {
    struct Case {
        const char* base;
        const char* text;
        const char* lang;
    };
    // Two markers can be enough to leave the base: "the app est" has two English ones in three
    // words, and 2 x 2 >= 3, so base "fr" gives "en". Empty text keeps the base.
    const Case cases[] = {
        // Spanish 2, Portuguese 1, English 1.
        {"en", "Muy buena app para todos", "es"},
        {"en", "Great app, I love it", "en"},
        // A single foreign marker is not enough.
        {"en", "muy", "en"},
        {"en", "Das ist nicht gut", "de"},
        {"en", "Je pense que c'est très bien pour moi", "fr"},
        // Portuguese wins a tie with Spanish ("para" counts for both).
        {"en", "muito para", "pt"},
        {"en", "é uma", "pt"},
        // French over German on equal counts, German over Spanish.
        {"en", "je est und ist", "fr"},
        {"en", "und ist que muy", "de"},
        {"en", "アプリがとても良い", "other"},
        {"en", "Отличное приложение", "en"},
        {"de", "This app is great", "en"},
        // 5 x 2 < 11 words: stays in the base language.
        {"fr", "the app est vraiment une application que je trouve pas mal", "fr"},
        {"fr", "the app est", "en"},
        {"ja", "", "ja"},
        {"en", "", "en"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(language_of(c.base, c.text), c.lang) << c.base << " / " << c.text;
    }
}

TEST(OwnTopicMatch, AWordMustStartAReviewWord) {
    // The haystack is lower case, without punctuation, and has a space at both ends, so even the
    // first word has a space before it. That is what separates "crash" at the start of "crashes"
    // from "rash" inside it.
    const auto haystack = own_topic_haystack(core::text_words("It crashes at login, nocrash here"));
    EXPECT_EQ(haystack, " it crashes at login nocrash here ");
    struct Case {
        std::vector<std::string> words;
        bool matches;
    };
    // One fitting entry is enough: "freeze" is absent, but "log" starts "login". A phrase needs
    // neighbouring words, though its last may be cut short: "at log" fits, while "crashes login"
    // fails because "at" stands between. An empty list matches nothing.
    const Case cases[] = {
        {{"crash"}, true},    {{"rash"}, false},  {{"freeze", "log"}, true},
        {{"at login"}, true}, {{"at log"}, true}, {{"crashes login"}, false},
        {{"wi-fi"}, false},   {{}, false},
    };
    for (const auto& c : cases) {
        // The failure message tests for an empty list first, because front() on an empty vector is
        // undefined.
        EXPECT_EQ(own_topic_matches(haystack, c.words), c.matches)
            << (c.words.empty() ? "" : c.words.front());
    }
}

}  // namespace
}  // namespace velmora::db

namespace velmora::db {
namespace {

using testing::ResultsDb;

// The default time is 17:00 UTC, 1714582800 in Unix seconds. Tests that depend on a review's age
// must pass their own.
StoreReview review(std::string key, std::uint8_t stars, std::string title, std::string body,
                   std::string time = "2024-05-01T10:00:00-07:00") {
    StoreReview r;
    r.key = std::move(key);
    r.stars = stars;
    r.title = std::move(title);
    r.body = std::move(body);
    r.time = std::move(time);
    return r;
}

std::string rfc3339(std::int64_t unix_secs) {
    return core::rfc3339_text(unix_secs).value();
}

TEST(ReviewsStore, StoresEachKeyOncePerAppWithLanguageAndTopics) {
    ResultsDb t;
    t.clock.set_now_secs(1'720'000'000);  // July 2024, weeks after the reviews below
    const auto app = t.add_app("ios", "1");
    const auto other = t.add_app("ios", "2");
    // The topic has to exist before the batch is stored, since the topics expected below are those
    // returned by that very call.
    ASSERT_TRUE(save_own_topic(*t, "Login", "login, sign in"));

    // The third entry repeats k1 and is dropped in favour of the first, so four entries give three
    // ids. The time of k3 cannot be read and is stored as 0.
    auto batch = std::vector<StoreReview>{
        review("k1", 1, "Crashes", "It crashes at login every time and the ads are awful"),
        review("k2", 5, "Muy buena app", "para todos"),
        review("k1", 2, "Again", "the same key again in the batch"),
        review("k3", 2, "", "アプリ", "yesterday"),
    };
    batch[1].version = "2.0";
    batch[1].votes = 7;
    auto stored = store_reviews(*t, app, "us", batch).value();
    EXPECT_TRUE(stored.first);
    EXPECT_EQ(stored.inserted, 3);
    ASSERT_EQ(stored.ids.size(), 3u);
    // Rows hold just the low reviews, here k1 with one star and k3 with two. The five-star k2 gets
    // an id but no row, so rows[1] pairs with ids[2].
    ASSERT_EQ(stored.rows.size(), 2u);
    EXPECT_EQ(stored.rows[0].id, stored.ids[0]);
    EXPECT_EQ(stored.rows[1].id, stored.ids[2]);

    const auto& low = stored.rows[0];
    EXPECT_EQ(low.app_id, app);
    EXPECT_EQ(low.country, "us");
    EXPECT_EQ(low.lang, "en");
    EXPECT_EQ(low.at, 1714582800);
    EXPECT_EQ(low.version, std::nullopt);
    // An own topic is listed as "own:" and its id, which is 1 for the first topic saved in a new
    // database.
    EXPECT_EQ(low.topics,
              (std::vector<std::string>{"ads", "crashes_and_bugs", fmt::format("own:{}", 1)}));
    EXPECT_FALSE(low.is_new);  // written long ago
    EXPECT_EQ(stored.rows[1].lang, "other");
    EXPECT_EQ(stored.rows[1].at, 0);
    EXPECT_TRUE(stored.rows[1].topics.empty());

    // The table is read directly because k2 is missing from the returned rows. A version that was
    // not given is stored as null, not as empty text.
    EXPECT_EQ((t.all<std::string, std::string, std::optional<std::string>, std::int64_t>(
                  "SELECT key,lang,version,votes FROM reviews ORDER BY id")),
              (std::vector<
                  std::tuple<std::string, std::string, std::optional<std::string>, std::int64_t>>{
                  {"k1", "en", std::nullopt, 0},
                  {"k2", "es", "2.0", 7},
                  {"k3", "other", std::nullopt, 0}}));
    EXPECT_EQ(t.one<std::int64_t>("SELECT seen_at FROM reviews WHERE key='k2'"),
              t.clock.now_secs());

    // A key already stored for the app is skipped in any country; the batch is not the first.
    auto again =
        store_reviews(*t, app, "gb", std::vector<StoreReview>{review("k2", 1, "x", "y")}).value();
    EXPECT_TRUE(again.first);  // nothing was stored in gb before
    EXPECT_EQ(again.inserted, 0);
    EXPECT_TRUE(again.rows.empty() && again.ids.empty());
    // An empty batch still reports whether the country had reviews before; "us" had, so first is
    // false.
    again = store_reviews(*t, app, "us", std::vector<StoreReview>{}).value();
    EXPECT_FALSE(again.first);
    EXPECT_EQ(again.inserted, 0);
    // The same key for another app is another review.
    EXPECT_EQ(store_reviews(*t, other, "us", std::vector<StoreReview>{review("k1", 4, "a", "b")})
                  .value()
                  .inserted,
              1);
    // Still three: the repeated k2 added nothing, and k1 of the other app is not counted here.
    EXPECT_EQ(count_reviews(*t, app, "us").value(), 3);
    EXPECT_EQ(count_reviews(*t, app, "gb").value(), 0);
}

TEST(ReviewsStore, LanguageFollowsTheBatchCountry) {
    ResultsDb t;
    const auto app = t.add_app("ios", "1");
    struct Case {
        const char* country;
        const char* text;
        const char* lang;
    };
    const Case cases[] = {
        {"de", "This app is great", "en"},
        {"DE", "Sehr gut", "de"},
        {"fr", "the app est vraiment une application que je trouve pas mal", "fr"},
        {"gb", "Muy buena app para todos", "es"},
    };
    // Each case needs a fresh key. With a repeated one the review would be skipped as already
    // stored, and rows would be empty.
    int n = 0;
    for (const auto& c : cases) {
        auto stored =
            store_reviews(*t, app, *core::CountryCode::from(c.country),
                          std::vector<StoreReview>{review(fmt::format("k{}", n++), 1, "", c.text)})
                .value();
        ASSERT_EQ(stored.rows.size(), 1u);
        EXPECT_EQ(stored.rows[0].lang, c.lang) << c.country << " " << c.text;
    }
}

TEST(ReviewsStore, NewMeansLowAndWrittenInTheLastThreeDays) {
    ResultsDb t;
    const auto app = t.add_app("ios", "1");
    const auto now = t.clock.now_secs();
    // Each review fails or passes one condition: "old" is low but four days old, "new" is low and
    // two days old, "good" is a minute old but has three stars.
    auto stored = store_reviews(*t, app, "us",
                                std::vector<StoreReview>{
                                    review("old", 1, "a", "b", rfc3339(now - 4 * 86400)),
                                    review("new", 2, "a", "b", rfc3339(now - 2 * 86400)),
                                    review("good", 3, "a", "b", rfc3339(now - 60)),
                                })
                      .value();
    ASSERT_EQ(stored.rows.size(), 2u);
    EXPECT_FALSE(stored.rows[0].is_new);
    EXPECT_TRUE(stored.rows[1].is_new);
    auto r = read_connection(*t);
    EXPECT_FALSE(review_by_id(*r, stored.ids[2]).value().is_new);
    EXPECT_TRUE(review_by_id(*r, stored.ids[1]).value().is_new);
    // Newness follows the database's clock, not the computer's.
    t.clock.advance(std::chrono::hours(24 + 1));
    EXPECT_FALSE(review_by_id(*r, stored.ids[1]).value().is_new);
}

TEST(ReviewsStore, AFailingBatchStoresNothing) {
    ResultsDb t;
    const auto app = t.add_app("ios", "1");
    // This stored review is the baseline: the count of 1 below shows that the failed batch left it
    // in place and added nothing.
    ASSERT_TRUE(store_reviews(*t, app, "us", std::vector<StoreReview>{review("k0", 1, "a", "b")}));
    // A batch for an app that does not exist is refused by the foreign key and rolled back.
    auto failed = store_reviews(
        *t, 9999, "us",
        std::vector<StoreReview>{review("k1", 1, "a", "b"), review("k2", 1, "c", "d")});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, DbErrorKind::sql);
    EXPECT_EQ(t.one<std::int64_t>("SELECT count(*) FROM reviews"), 1);
    EXPECT_EQ(t.one<std::int64_t>("SELECT count(*) FROM review_topics"), 0);
    auto r = read_connection(*t);
    // The text index must be rolled back along with the tables. The word "c" occurs just in the
    // refused k2, so a hit would mean leftover text.
    auto hits =
        r->query_one<std::int64_t>("SELECT count(*) FROM review_text WHERE review_text MATCH 'c'");
    EXPECT_EQ(hits.value(), 0);
}

}  // namespace
}  // namespace velmora::db
