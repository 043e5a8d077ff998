/*
 * Checks the table of keywords that a product without an app tracks in one country, and the list
 * of apps that keep turning up in their results. Tests track keywords by SQL, store a latest
 * answer for some of them, and read everything back with one idea_keywords call. That call derives
 * the median rating count and the short top list of each row, then counts apps across the rows.
 * Bad stored data in one row fails the whole call.
 */
#include "velmora/db/keywords/idea_keywords.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "keyword_store_fixture.hpp"
#include "velmora/db/keywords/queries.hpp"

namespace velmora::db {
namespace {

using core::Platform;
using std::nullopt;

class IdeaKeywordsTest : public testing_support::KeywordStoreTest {
  protected:
    // Returns the query id, which the answer and job helpers take. Every row gets added_at 0, so
    // the time added can't decide the order of the rows.
    std::int64_t track(std::string_view text, Platform platform = Platform::iphone,
                       core::CountryCode country = "us") {
        const auto query = ensure_query(db(), text, country, platform).value();
        exec("INSERT INTO tracked (product_id,query_id,added_at) VALUES (?1,?2,0)", idea, query);
        return query;
    }
    // A latest answer whose top list holds these (app, rating count) entries.
    void answer(std::int64_t query,
                const std::vector<std::pair<std::int64_t, std::optional<int>>>& entries) {
        // Builds the stored form by hand: app 7 with 3 ratings and app 8 with none known give
        // [[7,3,null],[8,null,null]].
        std::string top = "[";
        for (const auto& [app, count] : entries) {
            // Longer than the opening bracket means an entry is already there, so a comma is due.
            if (top.size() > 1)
                top += ",";
            top += fmt::format("[{},{},null]", app, count ? std::to_string(*count) : "null");
        }
        latest(query, noon, 500, top + "]", 33);
    }
    std::vector<std::int64_t> apps(int n) {
        std::vector<std::int64_t> ids;
        for (int i = 0; i < n; ++i)
            ids.push_back(add_app(fmt::format("App {}", next_app++)));
        return ids;
    }

    std::int64_t idea = add_product("Idea", std::nullopt, "idea");
    int next_app = 0;
};

TEST(MedianRatings, MiddleOrMeanOfTheMiddleTwo) {
    EXPECT_EQ(median_ratings({}), nullopt);
    // Sorted, these are 0, 3, 5, 12, and the mean of 3 and 5 is 4. The input needs no order.
    EXPECT_EQ(median_ratings({5, 0, 12, 3}), 4);
    EXPECT_EQ(median_ratings({5, 0, 12, 3, 20}), 5);
    EXPECT_EQ(median_ratings({7}), 7);
    // Adding the two values first would overflow, so the mean has to be formed without their plain
    // sum.
    EXPECT_EQ(median_ratings({INT64_MAX, INT64_MAX}), INT64_MAX);
}

TEST_F(IdeaKeywordsTest, RowsWithMedianTopAndChecking) {
    auto idea_apps = apps(25);
    const auto long_list = track("long list");
    std::vector<std::pair<std::int64_t, std::optional<int>>> entries;
    // Entries from the eleventh on have no count. If they entered the median as zeros, 17 of 25
    // values would be 0 and the median would be 0 instead of 45.
    for (int i = 0; i < 25; ++i)
        entries.emplace_back(idea_apps[i], i < 10 ? std::optional<int>(i * 10) : nullopt);
    entries[1].second = nullopt;
    answer(long_list, entries);
    const auto never = track("never");
    job(never);
    // Tracked in another country, so it must not appear among the three rows for us.
    track("other country", Platform::iphone, "gb");
    const auto ipad = track("long list", Platform::ipad);
    answer(ipad, {{idea_apps[0], 1}});

    auto result = idea_keywords(db(), idea, "us");
    ASSERT_TRUE(result) << db_error_text(result.error());
    EXPECT_EQ(result->product.name, "Idea");
    ASSERT_EQ(result->rows.size(), 3u);
    const auto& row = result->rows[0];
    EXPECT_EQ(row.text, "long list");
    EXPECT_EQ(row.difficulty, 33);
    EXPECT_EQ(row.total, 500);
    // Counts of the first ten: 0, 0 (null), 20, ..., 90: middle two 40 and 50.
    EXPECT_EQ(row.median, 45);
    ASSERT_EQ(row.top.size(), 5u);
    EXPECT_EQ(row.top[4].id, idea_apps[4]);
    EXPECT_EQ(row.popularity, Popularity::waiting());
    EXPECT_FALSE(row.checking);
    // Without an answer the median is absent, not 0, which would read as a list of unrated apps.
    EXPECT_EQ(result->rows[1].median, nullopt);
    EXPECT_TRUE(result->rows[1].top.empty());
    EXPECT_TRUE(result->rows[1].checking);
    EXPECT_EQ(result->rows[2].query_id, ipad);

    // Three rows: only apps met in two of them are offered; app 0 was met by both lists and its
    // rating count is the last one seen.
    ASSERT_EQ(result->meet.size(), 1u);
    EXPECT_EQ(result->meet[0].app.id, idea_apps[0]);
    EXPECT_EQ(result->meet[0].keywords, 2);
    EXPECT_EQ(result->meet[0].ratings, 1);
}

TEST_F(IdeaKeywordsTest, MeetOrderAndLimit) {
    auto ids = apps(8);
    const auto first = track("first");
    const auto second = track("second");
    const auto third = track("third");
    // ids[0] and ids[1] three times with 50 ratings, ids[2] three times with more; the rest twice.
    const auto all_eight = [&ids](std::int64_t a, std::int64_t b) {
        return std::vector<std::pair<std::int64_t, std::optional<int>>>{
            {a, 50},     {b, 50},     {ids[2], 90}, {ids[3], 1},
            {ids[4], 1}, {ids[5], 1}, {ids[6], 1},  {ids[7], 1}};
    };
    // The two tied apps are swapped between the first two lists, so the expected order can't come
    // from which one was met first.
    answer(first, all_eight(ids[1], ids[0]));
    answer(second, all_eight(ids[0], ids[1]));
    // Null counts must not erase the counts seen before: with 90 lost, ids[2] would no longer
    // stand out from the other two apps met three times.
    answer(third, {{ids[0], nullopt}, {ids[1], nullopt}, {ids[2], nullopt}});
    auto meet = idea_keywords(db(), idea, "us").value().meet;
    // All eight apps were met at least twice, so the list is cut at six after sorting by keywords
    // met and then by ratings.
    ASSERT_EQ(meet.size(), 6u);
    EXPECT_EQ(meet[0].app.id, ids[2]);
    EXPECT_EQ(meet[1].app.id, ids[0]);
    EXPECT_EQ(meet[2].app.id, ids[1]);
    EXPECT_EQ(meet[3].app.id, ids[3]);
    EXPECT_EQ(meet[3].keywords, 2);
}

TEST_F(IdeaKeywordsTest, FewRowsOfferEveryAppAndFailuresEndTheCall) {
    auto ids = apps(2);
    const auto only = track("only");
    // With a single row no app can be met twice, so one meeting is enough here.
    answer(only, {{ids[0], 3}, {ids[1], nullopt}});
    auto meet = idea_keywords(db(), idea, "us").value().meet;
    ASSERT_EQ(meet.size(), 2u);
    EXPECT_EQ(meet[1].ratings, nullopt);

    EXPECT_TRUE(idea_keywords(db(), idea, "gb").value().rows.empty());
    EXPECT_TRUE(idea_keywords(db(), 999, "us").error().is(DbErrorKind::not_found));
    // The answer names an app that has no row, which ends the call with an error instead of a
    // shorter list.
    answer(only, {{9999, 3}});
    EXPECT_TRUE(idea_keywords(db(), idea, "us").error().is(DbErrorKind::not_found));
    latest(only, noon, 1, "nope");
    EXPECT_TRUE(idea_keywords(db(), idea, "us").error().is(DbErrorKind::json));
}

}  // namespace
}  // namespace velmora::db
