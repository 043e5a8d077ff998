#include "velmora/stores/page_reviews.hpp"

#include <gtest/gtest.h>

#include "velmora/testing/fixtures.hpp"

namespace velmora::stores {
namespace {

std::string review(const std::string& id, const std::string& rating,
                   const std::string& rest = R"("title":"T","contents":"C","date":"2024-01-02")") {
    return R"({"$kind":"Review","id":)" + id + R"(,"rating":)" + rating +
           (rest.empty() ? "" : "," + rest) + "}";
}

std::vector<std::string> keys(const std::vector<StoreReview>& reviews) {
    std::vector<std::string> out;
    for (const auto& r : reviews) {
        out.push_back(r.key + ":" + std::to_string(r.stars));
    }
    return out;
}

TEST(PageReviews, ReadsEachReviewObject) {
    std::string page =
        "<script>{\"x\":[" + review(R"("1")", "5") + "," +
        review(R"("2")", "3", R"("title":"A \"quoted\" \u00e9","extra":{"n":[1,2]})") +
        "]}</script>";
    auto reviews = read_page_reviews(page);
    ASSERT_EQ(reviews.size(), 2u);
    EXPECT_EQ(reviews[0], (StoreReview{"1", 5, "T", "C", std::nullopt, "2024-01-02", 0}));
    EXPECT_EQ(reviews[1].title, "A \"quoted\" é");
    EXPECT_EQ(reviews[1].body, "");
    EXPECT_EQ(reviews[1].time, "");
}

TEST(PageReviews, OnlyTextIdsAndWholeRatingsFromOneToFive) {
    std::string page = review(R"("a")", "0") + review(R"("b")", "4.5") + review(R"("c")", "5") +
                       review("7", "4") + review(R"("d")", "6") + review(R"("e")", "4e0") +
                       review(R"("f")", "\"4\"") + review(R"("g")", "-1") + review(R"("h")", "1");
    EXPECT_EQ(keys(read_page_reviews(page)), (std::vector<std::string>{"c:5", "h:1"}));
}

TEST(PageReviews, FirstOfTwoWithTheSameIdWins) {
    std::string page = review(R"("1")", "2") + review(R"("2")", "3") + review(R"("1")", "5");
    EXPECT_EQ(keys(read_page_reviews(page)), (std::vector<std::string>{"1:2", "2:3"}));
}

TEST(PageReviews, OnlyTheExactMarkerCounts) {
    std::string spaced = R"({"$kind": "Review","id":"1","rating":5})";
    std::string other = R"({"$kind":"Reviews","id":"2","rating":5})";
    EXPECT_TRUE(read_page_reviews(spaced + other + "no marker").empty());
    EXPECT_TRUE(read_page_reviews("").empty());
}

TEST(PageReviews, CutOffAndDamagedObjectsAreSkipped) {
    // The last object breaks off before its closing brace.
    std::string page = review(R"("1")", "5") + "," + review(R"("2")", "4") + "," +
                       R"({"$kind":"Review","id":"3","rating":5,"title":"cut)";
    EXPECT_EQ(keys(read_page_reviews(page)), (std::vector<std::string>{"1:5", "2:4"}));

    // A damaged object in the middle, and one whose string holds a raw line feed.
    page = review(R"("1")", "5") + R"({"$kind":"Review","id":"x","rating":5,,})" +
           R"({"$kind":"Review","id":"y","rating":5,"title":"a
b"})" + review(R"("2")", "1");
    EXPECT_EQ(keys(read_page_reviews(page)), (std::vector<std::string>{"1:5", "2:1"}));

    // What follows the end of an object is never looked at.
    page = review(R"("1")", "5") + "}}]]garbage";
    EXPECT_EQ(keys(read_page_reviews(page)), (std::vector<std::string>{"1:5"}));
}

TEST(PageReviews, NestedReviewsAndReviewsInsideBrokenObjects) {
    // A review nested in another is its own review too.
    std::string page =
        R"({"$kind":"Review","id":"outer","rating":4,"reply":)" + review(R"("inner")", "2") + "}";
    EXPECT_EQ(keys(read_page_reviews(page)), (std::vector<std::string>{"outer:4", "inner:2"}));

    // An object cut off after a complete nested review: the nested one stays.
    page = R"({"$kind":"Review","id":"outer","rating":4,"reply":)" + review(R"("inner")", "2") +
           R"(,"more": [1, 2)";
    EXPECT_EQ(keys(read_page_reviews(page)), (std::vector<std::string>{"inner:2"}));

    // A nested review that breaks the grammar breaks the object around it.
    page = R"({"$kind":"Review","id":"outer","rating":4,"reply":{"$kind":"Review",}})";
    EXPECT_TRUE(read_page_reviews(page).empty());

    // A string that runs into the next marker ends there and breaks the object.
    page = R"({"$kind":"Review","id":"a","rating":5,"title":"open )" + review(R"("b")", "3");
    EXPECT_EQ(keys(read_page_reviews(page)), (std::vector<std::string>{"b:3"}));
}

TEST(PageReviews, RepeatedKeysTakeTheLastValue) {
    std::string page =
        R"({"$kind":"Review","id":"1","rating":5,"rating":2,"title":"a","title":"b"})";
    auto reviews = read_page_reviews(page);
    ASSERT_EQ(reviews.size(), 1u);
    EXPECT_EQ(reviews[0].stars, 2);
    EXPECT_EQ(reviews[0].title, "b");
}

TEST(PageReviews, DeeplyNestedCutOffDataStaysQuick) {
    // Every object is cut off and each one holds all the later ones; a parse per marker to the
    // end of the text would be quadratic, so this covers the single-pass scan.
    std::string page;
    for (int i = 0; i < 20000; ++i) {
        page += R"({"$kind":"Review","id":")" + std::to_string(i) + R"(","rating":5,"x":[)";
    }
    EXPECT_TRUE(read_page_reviews(page).empty());
    // The same with every object closed: all of them are read.
    for (int i = 0; i < 20000; ++i) {
        page += "]}";
    }
    EXPECT_EQ(read_page_reviews(page).size(), 20000u);
}

TEST(PageReviews, RecordedPagesOfAnOlderLayoutHoldNoReviewObjects) {
    const auto dir = testing::fixtures_dir() / "stores" / "real" / "appstore-page";
    for (const char* file : {"appstore-page-shoebox-us-id363590051-netflix-2023.html",
                             "appstore-page-shoebox-vn-id1193542964-2023.html"}) {
        EXPECT_TRUE(read_page_reviews(testing::read_file(dir / file)).empty()) << file;
    }
}

}  // namespace
}  // namespace velmora::stores
