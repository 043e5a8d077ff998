/*
 * Runs the detectors against a small seeded database and checks the rows they leave in
 * alert_events. A detector takes the before and after of one check, finds the products it
 * concerns, applies the alert rules from the settings and stores an event for each hit. The tests
 * read those events back as JSON through stored and empty the table with clear between cases.
 * Sending is not involved, so a row here shows only that an alert was raised.
 */
#include "velmora/engine/checks/detectors.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "checks/support/check_engine.hpp"

namespace velmora::engine {
namespace {

using db::RankState;

class DetectorsTest : public testing::CheckEngineTest {
  protected:
    void SetUp() override {
        CheckEngineTest::SetUp();
        // These names differ from the ones given to the product and the rival, so an event shows
        // which it used: Notes Pro, not Notes: a tool.
        app(10, "100", "Notes: a tool");
        app(11, "110", "Rival app");
        app(12, "com.notes", "Notes", "play");
        // App 10 is the product's App Store app and 12 its Google Play one. The countries limit
        // which page checks concern it.
        product(1, "app", "Notes Pro", 10, {"us", "de"}, 12);
        rival(5, 1, "Rival", 11);
        track(1, 1, "todo list", "us");
        // This product shares app 10 and the tracked keyword but is paused. It must stay silent,
        // so where a test finds a single event, that also shows this product was passed over.
        product(2, "app", "Paused", 10, {"us"}, std::nullopt, true);
        track(2, 1, "todo list", "us");
    }
    // Ordering by id gives the events in the order they were inserted, which the checks on
    // events[1] depend on.
    std::vector<nlohmann::json> stored() {
        auto reader = db::read_connection(*db);
        std::vector<nlohmann::json> out;
        auto rows =
            reader->query_all<std::string>("SELECT event FROM alert_events ORDER BY id").value();
        for (const auto& e : rows)
            out.push_back(nlohmann::json::parse(e));
        return out;
    }
    // The clock stands still in these tests and a key is stored once a day, so a leftover row
    // could keep out the next case's event as well as be counted with it.
    void clear() { exec("DELETE FROM alert_events"); }
};

TEST_F(DetectorsTest, RankEventsAndRivalPassed) {
    struct Case {
        RankState before, now;
        std::vector<std::string> want;
    };
    // These run on the default rules, a top of 10 and a smallest move of 5: 9 to 5 is 4 places and
    // stays quiet, 8 to 3 is 5 and is reported. A query that was never checked has nothing to
    // compare with, so its first rank raises nothing.
    const std::vector<Case> cases = {
        {RankState::ranked(11, 50), RankState::ranked(7, 50), {"entered_top"}},
        {RankState::ranked(7, 50), RankState::ranked(11, 50), {"left_top"}},
        {RankState::ranked(9, 50), RankState::ranked(5, 50), {}},
        {RankState::ranked(8, 50), RankState::ranked(3, 50), {"moved"}},
        {RankState::not_in_results(50), RankState::ranked(4, 50), {"entered_top"}},
        {RankState::never_checked(), RankState::ranked(4, 50), {}},
        {RankState::ranked(4, 50), RankState::not_in_results(50), {"left_results"}},
    };
    for (const auto& c : cases) {
        clear();
        ASSERT_TRUE(detect_rank_alerts(*engine, 1, "todo list", "us", {{10, c.before, c.now}}));
        std::vector<std::string> got;
        for (const auto& e : stored())
            got.push_back(e["type"]);
        EXPECT_EQ(got, c.want);
    }
    clear();
    ASSERT_TRUE(detect_rank_alerts(*engine, 1, "todo list", "us",
                                   {{10, RankState::ranked(11, 50), RankState::ranked(7, 50)}}));
    EXPECT_EQ(stored()[0], (nlohmann::json{{"type", "entered_top"},
                                           {"app", "Notes Pro"},
                                           {"keyword", "todo list"},
                                           {"country", "us"},
                                           {"from", 11},
                                           {"to", 7},
                                           {"top", 10}}));
    clear();
    // The rival goes from behind, 7 against 5, to ahead, 4 against 6. Both apps must be in the
    // same call for that to be seen. The product's own step from 5 to 6 is too small to report,
    // and the rival's rise gives no moved event of its own.
    ASSERT_TRUE(detect_rank_alerts(*engine, 1, "todo list", "us",
                                   {{10, RankState::ranked(5, 50), RankState::ranked(6, 50)},
                                    {11, RankState::ranked(7, 50), RankState::ranked(4, 50)}}));
    const auto events = stored();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["type"], "rival_passed");
    EXPECT_EQ(events[0]["mine"], 6);
    EXPECT_EQ(events[0]["theirs"], 4);
    // The key holds the rival's id, 5, and the day, so the same rival passing again that day adds
    // no row.
    EXPECT_EQ(value<std::string>("SELECT key FROM alert_events"),
              fmt::format("passed:1:5:{}", db::day_of(kStart)));
    // A query the product does not track raises nothing.
    clear();
    ASSERT_TRUE(detect_rank_alerts(*engine, 99, "x", "us",
                                   {{10, RankState::ranked(11, 50), RankState::ranked(7, 50)}}));
    EXPECT_TRUE(stored().empty());
}

TEST_F(DetectorsTest, GooglePlayEvents) {
    // An empty rank after 4 is left_top on Google Play, where the App Store case above gives
    // left_results for the same loss.
    ASSERT_TRUE(detect_play_alerts(*engine, 1, "todo list", "us", {{12, 4, std::nullopt}}));
    auto events = stored();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["type"], "left_top");
    EXPECT_EQ(events[0]["to"], nullptr);
    // The suffix tells the two stores apart, since both apps belong to one product with one name.
    EXPECT_EQ(events[0]["app"], "Notes Pro on Google Play");
    clear();
    set_settings([](Settings& s) { s.alerts.rules["move"].value = 1; });  // counts as 2
    ASSERT_TRUE(detect_play_alerts(*engine, 1, "todo list", "us", {{12, 5, 6}}));
    EXPECT_TRUE(stored().empty());
    ASSERT_TRUE(detect_play_alerts(*engine, 1, "todo list", "us", {{12, 5, 7}}));
    events = stored();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["type"], "moved");
    // The top limit is stored with a plain move too, not just with events about crossing it.
    EXPECT_EQ(events[0]["top"], 10);
}

TEST_F(DetectorsTest, RatingDropAndRivalChanges) {
    ASSERT_TRUE(detect_page_alerts(*engine, 10, "us", 4.5, 4.4, {}));
    auto events = stored();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["type"], "rating_drop");
    EXPECT_EQ(events[0]["from"], 4.5);
    EXPECT_EQ(events[0]["to"], 4.4);
    clear();
    // A drop of 0.05 is under the default limit, while the 0.1 above meets it.
    ASSERT_TRUE(detect_page_alerts(*engine, 10, "us", 4.5, 4.45, {}));
    ASSERT_TRUE(detect_page_alerts(*engine, 10, "fr", 4.5, 3.0, {}));  // not a product country
    EXPECT_TRUE(stored().empty());
    // App 11 is the rival's, and with no ratings given only the page changes count. Each changed
    // field makes its own event, in the order passed in.
    ASSERT_TRUE(detect_page_alerts(*engine, 11, "us", std::nullopt, std::nullopt,
                                   {{"name", "a", "b"}, {"icon", "x", "y"}}));
    events = stored();
    ASSERT_EQ(events.size(), 2u);
    // Only the name of the changed field is kept; the old and new values, x and y, are not part of
    // the event.
    EXPECT_EQ(events[1],
              (nlohmann::json{{"type", "rival_changed"}, {"rival", "Rival"}, {"what", "icon"}}));
}

TEST_F(DetectorsTest, ReviewsChartsDevelopersSuggestions) {
    set_settings([](Settings& s) {
        // A rule with no channel stores nothing, so each rule gets one here, or a missing event
        // could be due to the settings and not the detector.
        for (auto& [name, rule] : s.alerts.rules)
            rule.computer = true;
    });
    // Both reviews have 1 star. They differ in age, five days against one, and in the last flag,
    // and only the second one is stored.
    db::ReviewRow old_review{1, 10, "us", 1, "Old", "", {}, kStart - 5 * 86400, "en", {}, false};
    db::ReviewRow new_review{2,    10, "us", 1, std::string(200, 't'), "", {}, kStart - 86400,
                             "en", {}, true};
    ASSERT_TRUE(detect_review_alerts(*engine, 10, {old_review, new_review}));
    auto events = stored();
    ASSERT_EQ(events.size(), 1u);
    // The 200 letters are cut to 120 before the event is stored.
    EXPECT_EQ(events[0]["title"], std::string(120, 't'));
    clear();
    // App 11 is in the chart as well, but it is a rival's app, and only the product's own app
    // raises an event.
    ASSERT_TRUE(
        detect_chart_alerts(*engine, "free", "6014", "us", {{10, 31, false}, {11, 2, false}}));
    events = stored();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["chart"], "top free");
    EXPECT_EQ(events[0]["to"], 31);
    clear();
    // Developer 7 belongs to product 1 and developer 8 to none, so news about 8 has no product to
    // be stored under.
    exec(
        "INSERT INTO developers (store,id,name,product_id,at) VALUES ('ios','7','Acme',1,1),"
        "('ios','8','Loner',NULL,1)");
    ASSERT_TRUE(detect_developer_alerts(*engine, "8", {{{"1", "A"}}, {}}));
    EXPECT_TRUE(stored().empty());
    // The first list holds new apps and the second those that are gone. New ones are stored first,
    // so the gone one is at index 1.
    ASSERT_TRUE(detect_developer_alerts(*engine, "7", {{{"1", "A"}}, {{"2", "B"}}}));
    events = stored();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1]["type"], "developer_gone_app");
    clear();
    ASSERT_TRUE(detect_suggest_alerts(*engine, "todo list", "us", 5, 3));
    // Needing more letters than before raises nothing, so the one event left comes from the call
    // above.
    ASSERT_TRUE(detect_suggest_alerts(*engine, "todo list", "us", 3, 5));
    events = stored();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["type"], "suggest_sooner");
    EXPECT_EQ(events[0]["from"], 5);
}

}  // namespace
}  // namespace velmora::engine
