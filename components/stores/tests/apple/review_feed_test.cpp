#include "velmora/stores/apple/review_feed.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "velmora/testing/fixtures.hpp"

namespace velmora::stores {
namespace {

using nlohmann::json;

json feed_review(const std::string& id, const std::string& rating) {
    return {{"id", {{"label", id}}},
            {"im:rating", {{"label", rating}}},
            {"title", {{"label", "Nice"}}},
            {"content", {{"label", "Body &amp; more"}, {"attributes", {{"type", "text"}}}}},
            {"im:version", {{"label", "2.0"}}},
            {"updated", {{"label", "2024-03-01T10:00:00-07:00"}}},
            {"im:voteSum", {{"label", "+7"}}}};
}

TEST(ReviewFeed, Address) {
    EXPECT_EQ(
        review_feed_address("123456", "us", 2, FeedForm::json),
        "https://itunes.apple.com/us/rss/customerreviews/page=2/id=123456/sortby=mostrecent/json");
    EXPECT_EQ(
        review_feed_address("1 2", "jp", 1, FeedForm::xml),
        "https://itunes.apple.com/jp/rss/customerreviews/page=1/id=1+2/sortby=mostrecent/xml");
}

TEST(ReviewFeed, JsonEntries) {
    auto review = read_feed_review(feed_review("r1", "+4"));
    ASSERT_TRUE(review.has_value());
    EXPECT_EQ(*review, (StoreReview{"r1", 4, "Nice", "Body &amp; more", "2.0",
                                    "2024-03-01T10:00:00-07:00", 7}));
    EXPECT_EQ(read_feed_review(feed_review("", "0"))->stars, 0);
    EXPECT_EQ(read_feed_review(feed_review("x", "255"))->stars, 255);
    for (const char* bad : {"four", "", "256", " 4", "++4", "-1"}) {
        EXPECT_FALSE(read_feed_review(feed_review("x", bad))) << bad;
    }
    json sparse = {{"id", {{"label", "s"}}},
                   {"im:rating", {{"label", "3"}}},
                   {"im:version", {{"label", ""}}},
                   {"im:voteSum", {{"label", "many"}}}};
    review = read_feed_review(sparse);
    ASSERT_TRUE(review.has_value());
    EXPECT_EQ(*review, (StoreReview{"s", 3, "", "", std::nullopt, "", 0}));
    json app = {{"id", {{"label", "app"}}}, {"im:name", {{"label", "The app"}}}};
    EXPECT_FALSE(read_feed_review(app));
    json numeric_id = feed_review("x", "3");
    numeric_id["id"]["label"] = 5;
    EXPECT_FALSE(read_feed_review(numeric_id));
}

TEST(ReviewFeed, JsonFeeds) {
    json app = {{"id", {{"label", "app"}}}, {"im:name", {{"label", "The app"}}}};
    auto reviews = read_json_reviews(
        json{{"feed", {{"entry", {app, feed_review("a", "5"), feed_review("b", "1")}}}}}.dump());
    ASSERT_TRUE(reviews.has_value());
    ASSERT_EQ(reviews->size(), 2u);
    EXPECT_EQ((*reviews)[1].key, "b");
    auto one = read_json_reviews(json{{"feed", {{"entry", feed_review("c", "2")}}}}.dump());
    ASSERT_EQ(one->size(), 1u);
    EXPECT_TRUE(read_json_reviews(R"({"feed": {}})")->empty());
    EXPECT_EQ(read_json_reviews(R"({"nofeed": 1})").error(), StoreError::unreadable("no feed"));
    EXPECT_EQ(read_json_reviews("<?xml").error().kind(), StoreErrorKind::unreadable);
    // Nested past the limit of all outside JSON: refused as it is read, however deep.
    const std::string deep = std::string(1'000'000, '[') + std::string(1'000'000, ']');
    EXPECT_EQ(read_json_reviews(R"({"feed":{"entry":[]},"x":)" + deep + "}").error(),
              StoreError::unreadable("recursion limit exceeded"));
}

TEST(ReviewFeed, XmlEntries) {
    std::string xml = R"(<?xml version="1.0"?><feed><title>Feed</title><entry><id>app</id>
        <title>The app itself</title></entry>
      <entry><updated>2024-01-01</updated><id>1</id><title>Tom &amp; Jerry</title>
        <content type="html">&lt;b&gt;html&lt;/b&gt;</content><content type="text">plain &quot;text&quot;</content>
        <im:voteSum> 3 </im:voteSum><im:rating> 5 </im:rating><im:version>1.1</im:version></entry>
      <entry><id>2</id><im:rating>6</im:rating></entry>
      <entry><id></id><im:rating>4</im:rating></entry>
      <entry><id>3</id><im:rating>+2</im:rating><im:version></im:version><im:voteSum>x</im:voteSum>
      </entry><entry><id>4</id><im:rating>1</im:rating>)";
    auto reviews = read_xml_reviews(xml);
    ASSERT_EQ(reviews.size(), 3u);
    EXPECT_EQ(reviews[0],
              (StoreReview{"1", 5, "Tom & Jerry", "plain \"text\"", "1.1", "2024-01-01", 3}));
    EXPECT_EQ(reviews[1], (StoreReview{"3", 2, "", "", std::nullopt, "", 0}));
    EXPECT_EQ(reviews[2].key, "4");  // the last entry has no closing tag
    EXPECT_TRUE(read_xml_reviews("<feed></feed>").empty());
    EXPECT_TRUE(read_xml_reviews("").empty());
}

TEST(ReviewFeed, RecordedFeeds) {
    VELMORA_SKIP_WITHOUT_FIXTURES();
    const auto dir = testing::fixtures_dir() / "stores" / "real" / "rss-reviews";
    auto nl = read_json_reviews(
        testing::read_file(dir / "rss-customerreviews-nl-id474495017-mostrecent-2023.json"));
    ASSERT_TRUE(nl.has_value());
    EXPECT_EQ(nl->size(), 50u);
    auto jp = read_json_reviews(
        testing::read_file(dir / "rss-customerreviews-jp-id375380948-mostrecent-2015.json"));
    ASSERT_TRUE(jp.has_value());
    EXPECT_EQ(jp->size(), 50u);  // the app's own entry is not a review
    for (const auto* list : {&*nl, &*jp}) {
        for (const auto& r : *list) {
            EXPECT_FALSE(r.key.empty());
            EXPECT_GE(r.stars, 1);
            EXPECT_LE(r.stars, 5);
            EXPECT_FALSE(r.body.empty());
        }
    }
    auto empty =
        read_json_reviews(testing::read_file(dir / "rss-customerreviews-empty-feed-2015.json"));
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());

    auto xml = read_xml_reviews(
        testing::read_file(dir / "rss-customerreviews-jp-id375380948-mostrecent-2015.xml"));
    ASSERT_EQ(xml.size(), 50u);
    for (const auto& r : xml) {
        EXPECT_FALSE(r.key.empty());
        EXPECT_FALSE(r.body.empty());
        EXPECT_FALSE(r.time.empty());
        EXPECT_TRUE(r.version.has_value());
    }
}

}  // namespace
}  // namespace velmora::stores
