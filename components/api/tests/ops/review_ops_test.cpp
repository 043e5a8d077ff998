/*
 * Checks the operations that read stored reviews, queue review reading, count topics and sum up
 * ratings. The fixture fixes the clock and the time zone and creates one app per store; tests then
 * write reviews or daily page snapshots straight into the database and compare the JSON answers
 * with figures worked out by hand. Ages are counted back from the fixed clock, so expected orders,
 * windows and dates do not depend on when the tests run. The review helpers write to the iOS app,
 * and the Play app serves to show what differs between the stores.
 */
#include <fmt/chrono.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <vector>

#include "../api_fixture.hpp"
#include "velmora/core/app_info.hpp"
#include "velmora/db/library/page_snapshots.hpp"
#include "velmora/db/library/store_apps.hpp"
#include "velmora/db/reviews/reviews.hpp"
#include "velmora/engine/host/engine_status.hpp"

namespace velmora::api {
namespace {

using nlohmann::json;

// This is 08:00 UTC, so a review more than eight hours old already falls on the previous day.
constexpr std::int64_t kNow = 1'800'000'000;
constexpr std::int64_t kDay = 86'400;

class ReviewOpsTest : public testing::ApiFixture {
  protected:
    void SetUp() override {
        ApiFixture::SetUp();
        clock.set_now_secs(kNow);
        ios = store_app(core::Store::ios, "555", "Sleep Well");
        play = store_app(core::Store::play, "com.sleep", "Sleep Well");
    }

    // Stores one review written `age` seconds before now.
    void review(std::string key, int stars, std::string body, std::int64_t age,
                std::string country = "us", std::optional<std::string> version = "1.0") {
        // The ASSERT at the end returns from this helper alone: a failed write marks the test as
        // failed, but the test body runs on.
        core::StoreReview r;
        r.key = std::move(key);
        r.stars = static_cast<std::uint8_t>(stars);
        r.title = "Title";
        r.body = std::move(body);
        r.version = std::move(version);
        // Written in UTC to match the Z suffix; local time here would shift the ages on a machine
        // in another zone.
        r.time = fmt::format("{:%Y-%m-%dT%H:%M:%SZ}", fmt::gmtime(std::time_t(kNow - age)));
        ASSERT_TRUE(db::store_reviews(*engine_->db, ios, *core::CountryCode::from(country),
                                      std::vector{r}));
    }

    // Twelve reviews: stars 1..5 over a spread of ages, two countries.
    void some_reviews() {
        // Stars run 1,2,3,4,5 and repeat, which gives three reviews each of one and two stars and
        // two each of three, four and five. Reviews r0, r4 and r8 come from de, the other nine
        // from us. r0 is one hour old and r11 twelve, so counting up goes from newest to oldest.
        // The expected values in the tests below follow from this table.
        for (int i = 0; i < 12; ++i)
            review(fmt::format("r{}", i), i % 5 + 1, i % 3 == 0 ? "it crashed again" : "lovely",
                   (i + 1) * 3600, i % 4 == 0 ? "de" : "us", i < 6 ? "1.0" : "2.0");
    }

    json reviews(json filter) { return ok("app.reviews", json{{"app", ios}, {"filter", filter}}); }

    static std::vector<int> stars_of(const json& page) {
        std::vector<int> out;
        for (const auto& row : page["rows"])
            out.push_back(row["stars"].get<int>());
        return out;
    }

    std::int64_t ios = 0;
    std::int64_t play = 0;
    // Holds the process time zone at UTC for as long as the fixture lives, so day boundaries agree
    // with the dates that the tests format with gmtime.
    velmora::testing::ScopedTimeZone tz{"UTC"};
};

TEST_F(ReviewOpsTest, FilterReadingAndRefusals) {
    some_reviews();
    struct Refused {
        json args;
        std::string detail;
    };
    // A missing filter is read as null and refused, so callers have to send at least an empty
    // object. Null is refused for stars and offset but accepted for country further down, and 10.0
    // does not pass as an integer although it is whole. The last case gives the filter as an
    // array, which is read by position and may hold at most ten values.
    const std::vector<Refused> refused = {
        {json{{"app", ios}}, "invalid type: null, expected struct ReviewFilter"},
        {json{{"app", ios}, {"filter", "new"}},
         "invalid type: string \"new\", expected struct ReviewFilter"},
        {json{{"app", ios}, {"filter", {{"stars", nullptr}}}},
         "invalid type: null, expected a sequence"},
        {json{{"app", ios}, {"filter", {{"offset", nullptr}}}}, "invalid type: null, expected i64"},
        {json{{"app", ios}, {"filter", {{"limit", 10.0}}}},
         "invalid type: floating point `10.0`, expected i64"},
        {json{{"app", ios}, {"filter", {{"country", 5}}}},
         "invalid type: integer `5`, expected a string"},
        {json{{"app", ios},
              {"filter", json::array({nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      0, 0, nullptr, 1})}},
         "invalid length 11, expected struct ReviewFilter with 10 elements"},
    };
    for (const auto& c : refused) {
        auto error = fails("app.reviews", c.args);
        EXPECT_EQ(error.code, "VALIDATION_FAILED") << c.args.dump();
        EXPECT_EQ(error.detail.value_or(""), c.detail) << c.args.dump();
    }
    EXPECT_EQ(reviews(json::object())["total"], 12);
    EXPECT_EQ(reviews(json::array({"de"}))["total"], 3) << "by position: country first";
    // A null country means no country condition, and unknown keys are ignored instead of refused.
    EXPECT_EQ(reviews(json{{"country", nullptr}, {"unknown", 1}})["total"], 12);
    EXPECT_EQ(reviews(json{{"newest", -1}})["total"], 12) << "a negative count sets no limit";
    EXPECT_EQ(reviews(json{{"newest", 0}})["total"], 0);
    EXPECT_EQ(reviews(json{{"country", "DE"}})["total"], 3) << "either letter case";
    EXPECT_EQ(reviews(json{{"country", "zz"}, {"newest", 50}})["total"], 0)
        << "no review comes from a country the table does not know";
}

TEST_F(ReviewOpsTest, StarsOrderAndPaging) {
    some_reviews();
    struct Case {
        json filter;
        std::vector<int> stars;
    };
    // Newest first, the four and five star reviews are r3, r4, r8 and r9, hence 4,5,4,5. A sort
    // word that is not recognised, such as "new" or the capitalised "Lowest", falls back to that
    // order. A negative offset starts at the first row. A negative limit does not cut the page:
    // offset 4 skips the three ones and the first two of six matches, leaving 2,2.
    const std::vector<Case> cases = {
        {json{{"stars", {1, 2}}, {"sort", "lowest"}}, {1, 1, 1, 2, 2, 2}},
        {json{{"stars", {1, 2}}, {"sort", "low"}}, {1, 1, 1, 2, 2, 2}},
        {json{{"stars", {4, 5}}, {"sort", "high"}}, {5, 5, 4, 4}},
        {json{{"stars", {4, 5}}, {"sort", "highest"}}, {5, 5, 4, 4}},
        {json{{"stars", {4, 5}}, {"sort", "Lowest"}}, {4, 5, 4, 5}},
        {json{{"stars", {4, 5}}, {"sort", "new"}}, {4, 5, 4, 5}},
        {json{{"stars", {4, 5}}, {"sort", "oldest"}}, {5, 4, 5, 4}},
        {json{{"stars", {1, 2}}, {"sort", "low"}, {"offset", -5}, {"limit", 2}}, {1, 1}},
        {json{{"stars", {1, 2}}, {"sort", "low"}, {"offset", 4}, {"limit", -3}}, {2, 2}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stars_of(reviews(c.filter)), c.stars) << c.filter.dump();
    // An empty list of stars sets no condition, so it matches as much as naming all five.
    for (const json& all : std::vector<json>{json::array(), json{1, 2, 3, 4, 5}})
        EXPECT_EQ(reviews(json{{"stars", all}})["total"], 12) << all.dump();

    // The figures describe every matching review, whatever the page.
    auto whole = reviews(json{{"stars", {1, 2, 3}}});
    for (const json& page :
         std::vector<json>{json{{"stars", {1, 2, 3}}, {"offset", 100}},
                           json{{"stars", {1, 2, 3}}, {"limit", 1}, {"sort", "oldest"}}}) {
        auto part = reviews(page);
        for (const char* key : {"total", "average", "stars", "since", "versions", "topics"})
            EXPECT_EQ(part[key], whole[key]) << key << " of " << page.dump();
    }
    // The counts run from five stars down to one: none of five or four, two of three, three of two
    // and three of one.
    EXPECT_EQ(whole["stars"], json({0, 0, 2, 3, 3}));
    EXPECT_TRUE(reviews(json{{"offset", 100}})["rows"].empty());
}

TEST_F(ReviewOpsTest, DefaultPageSizeAndTextSearch) {
    for (int i = 0; i < 60; ++i)
        review(fmt::format("k{}", i), 4, i < 5 ? "it crashes at night" : "fine", i * 60);
    EXPECT_EQ(reviews(json::object())["rows"].size(), 50u);
    // A limit of 0 is read as the default of 50, not as an empty page.
    EXPECT_EQ(reviews(json{{"limit", 0}})["rows"].size(), 50u);
    EXPECT_EQ(reviews(json{{"text", "crash"}})["total"], 5);
    // Words are joined with "and": the five reviews hold both crash and night, while day is in
    // none of them. A search word also finds longer forms, as crash finds crashes.
    EXPECT_EQ(reviews(json{{"text", "crash night"}})["total"], 5);
    EXPECT_EQ(reviews(json{{"text", "crash day"}})["total"], 0);
    EXPECT_EQ(reviews(json{{"text", "?!"}})["total"], 60) << "no words, no condition";
}

TEST_F(ReviewOpsTest, NewLowReviewsAreMarked) {
    // A review is marked new when it is both low and recent. Two stars at two days qualifies;
    // three stars at the same age fails on the stars, and two stars at four days fails on the age.
    review("a", 2, "bad", 2 * kDay);
    review("b", 3, "meh", 2 * kDay);
    review("c", 2, "old", 4 * kDay);
    std::map<std::string, bool> is_new;
    auto page = reviews(json::object());
    for (const auto& row : page["rows"])
        is_new[row["body"].get<std::string>()] = row["isNew"].get<bool>();
    EXPECT_EQ(is_new, (std::map<std::string, bool>{{"bad", true}, {"meh", false}, {"old", false}}));
}

TEST_F(ReviewOpsTest, UnknownAppHasAnEmptyPage) {
    // Reading reviews of an unknown app is not an error, unlike app.readReviews and
    // app.reviewsWaiting, which answer NOT_FOUND. The average is null because there is nothing to
    // divide by.
    auto page = ok("app.reviews", json{{"app", 9999}, {"filter", json::object()}});
    EXPECT_EQ(page, (json{{"rows", json::array()},
                          {"total", 0},
                          {"average", nullptr},
                          {"stars", {0, 0, 0, 0, 0}},
                          {"since", nullptr},
                          {"versions", json::array()},
                          {"topics", json::array()}}));
}

TEST_F(ReviewOpsTest, ReadingReviewsQueuesOneJobPerCountry) {
    // Subscribed before the first request, so the check for silence covers the Play call and the
    // progress event further down comes from the iOS jobs.
    auto events = engine::subscribe_events(*engine_);
    EXPECT_TRUE(ok("app.readReviews", json{{"app", play}}).is_null()) << "no country needed";
    EXPECT_EQ(ok("app.reviewsWaiting", json{{"app", play}}), 0);
    EXPECT_FALSE(events.try_receive().value) << "nothing queued, no progress";

    auto missing = fails("app.readReviews", json{{"app", ios}});
    // Finding the prefix at position 0 means the detail starts with it, so the error names the
    // missing argument.
    EXPECT_EQ(missing.detail.value_or("").rfind("country: ", 0), 0u);
    for (const char* bad : {"zz", "usa", "../us"}) {
        auto error = fails("app.readReviews", json{{"app", ios}, {"country", bad}});
        EXPECT_EQ(error.code, "VALIDATION_FAILED") << bad;
        EXPECT_EQ(error.message, fmt::format("There is no store for “{}”.", bad));
        EXPECT_FALSE(error.detail) << bad;
    }
    EXPECT_EQ(ok("app.reviewsWaiting", json{{"app", ios}}), 0)
        << "a refused country queues nothing";

    // Asking twice for the same app and country leaves one job waiting. DE is a different country
    // and adds a second.
    ok("app.readReviews", json{{"app", ios}, {"country", "us"}});
    ok("app.readReviews", json{{"app", ios}, {"country", "us"}});
    EXPECT_EQ(ok("app.reviewsWaiting", json{{"app", ios}}), 1);
    ok("app.readReviews", json{{"app", ios}, {"country", "DE"}});
    EXPECT_EQ(ok("app.reviewsWaiting", json{{"app", ios}}), 2);
    auto event = events.try_receive();
    ASSERT_TRUE(event.value);
    EXPECT_EQ((*event.value)["type"], "progress");

    for (const char* op : {"app.readReviews", "app.reviewsWaiting"})
        EXPECT_EQ(fails(op, json{{"app", 9999}, {"country", "us"}}).code, "NOT_FOUND") << op;
}

TEST_F(ReviewOpsTest, TopicCountsAndOwnTopics) {
    review("w1", 1, "my wrist hurts", 100);
    review("w2", 2, "the complications are great", 200);
    review("w3", 5, "wrists and more", 300);
    review("x", 1, "nothing here", 400);

    EXPECT_EQ(ok("topics.langs"), json::array({"en"}));
    // With no apps the topics are still listed, each with a count of zero, and the language falls
    // back to en.
    auto empty = ok("topics", json{{"apps", json::array()}, {"filter", json::object()}});
    EXPECT_TRUE(empty["apps"].empty());
    EXPECT_EQ(empty["lang"], "en");
    EXPECT_TRUE(empty["hasTopics"]);
    ASSERT_FALSE(empty["topics"].empty());
    for (const auto& topic : empty["topics"])
        EXPECT_EQ(topic["count"], 0);

    auto refused = fails("topic.add", json{{"name", "Watch"}, {"words", " , ,"}});
    EXPECT_EQ(refused.message, "Give it a name and at least one word.");
    // The name is trimmed and the empty word between the two commas is dropped. A list with
    // nothing but blanks and commas, as above, leaves no word and is refused.
    auto id = ok("topic.add", json{{"name", "  Watch "}, {"words", "wrist,,complication"}})["id"];
    // All four reviews count as read although the filter leaves out w3, and low is 3 for w1, w2
    // and x. The topic count does follow the stars: w1 and w2 match, w3 matches but has five
    // stars. Entries in an app's counts stand in the same order as the topics list, so index 0 is
    // the own topic in both.
    auto counts = ok("topics", json{{"apps", {ios}}, {"filter", {{"stars", {1, 2}}}}});
    ASSERT_EQ(counts["apps"].size(), 1u);
    EXPECT_EQ(counts["apps"][0]["read"], 4);
    EXPECT_EQ(counts["apps"][0]["low"], 3);
    ASSERT_EQ(counts["topics"][0]["id"], fmt::format("own:{}", id.get<std::int64_t>()));
    EXPECT_EQ(counts["topics"][0]["name"], "Watch");
    EXPECT_EQ(counts["topics"][0]["own"], true);
    EXPECT_EQ(counts["apps"][0]["counts"][0], 2) << "the low reviews with wrist or complications";
    EXPECT_EQ(
        ok("topics", json{{"apps", {ios}}, {"filter", {{"stars", {1, 2}}, {"topic", "bugs"}}}}),
        counts)
        << "the filter's topic plays no part";

    // Adding a name that exists replaces its words, keeps its id and tags the stored reviews anew:
    // the wrist reviews drop out and x comes in.
    EXPECT_EQ(ok("topic.add", json{{"name", "Watch"}, {"words", "nothing"}})["id"], id);
    auto page = reviews(json{{"topic", fmt::format("own:{}", id.get<std::int64_t>())}});
    ASSERT_EQ(page["total"], 1) << "only the second words' reviews stay tagged";
    EXPECT_EQ(page["rows"][0]["body"], "nothing here");

    // An own topic exists at this point, yet hasTopics is false for German, so the flag does not
    // reflect own topics.
    auto german = ok("topics", json{{"apps", {ios}}, {"filter", {{"lang", "de"}}}});
    EXPECT_EQ(german["lang"], "de");
    EXPECT_FALSE(german["hasTopics"]);
    EXPECT_EQ(german["apps"][0]["read"], 0);

    EXPECT_TRUE(ok("topic.delete", json{{"id", id}}).is_null());
    EXPECT_EQ(reviews(json{{"topic", fmt::format("own:{}", id.get<std::int64_t>())}})["total"], 0);
    // Deleting an id that does not exist succeeds quietly, but one unknown app among the requested
    // ones fails the whole topics request.
    EXPECT_TRUE(ok("topic.delete", json{{"id", 777}}).is_null());
    EXPECT_EQ(fails("topics", json{{"apps", {ios, 9999}}, {"filter", json::object()}}).code,
              "NOT_FOUND");

    // A NUL ends a word as a comma does.
    auto plain = ok("topic.add", json{{"name", "Wrist"}, {"words", "wrist,complication"}})["id"];
    auto tagged = [&] {
        return reviews(json{{"topic", fmt::format("own:{}", plain.get<std::int64_t>())}})["total"];
    };
    const auto total = tagged();
    EXPECT_EQ(total, 3);
    // The lengths are given because a string built from a bare literal would end at its first NUL.
    // The first is 5 + 1 + 12 = 18 characters. Both must give the same two words as the comma
    // form, so the topic keeps its id and its three reviews.
    for (const std::string& words :
         {std::string("wrist\0complication", 18), std::string("\0wrist\0\0,complication\0", 22)}) {
        EXPECT_EQ(ok("topic.add", json{{"name", "Wrist"}, {"words", words}})["id"], plain);
        EXPECT_EQ(tagged(), total);
    }
}

TEST_F(ReviewOpsTest, RatingWindows) {
    auto info = found_app(core::Store::ios, "555", "Sleep Well");
    // Saves one snapshot a day from five days ago up to today, with counts 100, 110, 120, 130, 140
    // and 150.
    for (int back = 5; back >= 0; --back) {
        info.ratings = 100 + (5 - back) * 10;
        info.rating = 4.5;
        ASSERT_TRUE(db::save_page(*engine_->db, "us", info, std::nullopt, kNow - back * kDay));
    }
    auto days = ok("app.ratingDays", json{{"app", ios}, {"country", "us"}, {"days", 3}});
    EXPECT_EQ(days.size(), 4u) << "days + 1, today included";
    EXPECT_EQ(days.back()["count"], 150);
    EXPECT_EQ(ok("app.ratingDays", json{{"app", ios}, {"country", "us"}, {"days", 0}}).size(), 1u);
    EXPECT_EQ(ok("app.ratingDays", json{{"app", ios}, {"country", "us"}, {"days", -1}}),
              json::array());
    EXPECT_EQ(ok("app.ratingDays", json{{"app", ios}, {"country", "us"}}).size(), 6u);

    // The count three days ago was 120, so the gain is 150 - 120 = 30. Three daily gains need four
    // snapshots, and the window starts two days back because today is its third day. Nothing is
    // stored for de, which still gets an entry with an empty trend.
    auto summary = ok("app.ratings", json{{"app", ios}, {"countries", {"de", "us"}}, {"days", 3}});
    EXPECT_EQ(summary["total"], 150);
    EXPECT_EQ(summary["countries"][0]["country"], "us") << "largest count first";
    EXPECT_EQ(summary["countries"][0]["gained"], 30);
    EXPECT_EQ(summary["countries"][1]["trend"], json::array());
    EXPECT_EQ(summary["newPerDay"], json({10, 10, 10}));
    EXPECT_EQ(summary["from"],
              fmt::format("{:%Y-%m-%d}", fmt::gmtime(std::time_t(kNow - 2 * kDay))));
    EXPECT_TRUE(summary["stars"].is_null());

    // One entry per requested text, as given, in the order asked among equal counts; a text
    // that names no stored country (outside the table, in capitals) finds no rows.
    auto asked =
        ok("app.ratings", json{{"app", ios}, {"countries", {"zz", "us", "US", "us"}}, {"days", 3}});
    std::vector<std::string> listed;
    for (const auto& entry : asked["countries"])
        listed.push_back(entry["country"].get<std::string>() + " " + entry["count"].dump() + " " +
                         entry["trend"].dump());
    EXPECT_EQ(listed, (std::vector<std::string>{"us 150 [4.5,4.5,4.5]", "us 150 [4.5,4.5,4.5]",
                                                "zz 0 []", "US 0 []"}));
    // us was asked for twice and is counted twice, so the total is 2 x 150 and the daily gain 2 x
    // 10. Callers that want plain sums have to pass distinct countries.
    EXPECT_EQ(asked["total"], 300);
    EXPECT_EQ(asked["newPerDay"], json({20, 20, 20}));

    for (const json& days_arg : std::vector<json>{json(-4), json(0)}) {
        auto none =
            ok("app.ratings", json{{"app", ios}, {"countries", {"us"}}, {"days", days_arg}});
        EXPECT_EQ(none["newPerDay"], json::array()) << days_arg;
        EXPECT_EQ(none["countries"][0]["count"], 150) << "today's row still counts";
    }
    // The shifted 1 is 64 bits wide because 62 is too far for an int. Such a window, like the
    // largest integer below, has to be limited before days are multiplied or added to, or the
    // arithmetic would overflow.
    auto huge = ok("app.ratings",
                   json{{"app", ios}, {"countries", {"us"}}, {"days", std::int64_t{1} << 62}});
    EXPECT_EQ(huge["newPerDay"].size(), 3'660u) << "kept to ten years";
    EXPECT_EQ(ok("app.ratingDays", json{{"app", ios},
                                        {"country", "us"},
                                        {"days", std::numeric_limits<std::int64_t>::max()}})
                  .size(),
              6u);
}

}  // namespace
}  // namespace velmora::api
