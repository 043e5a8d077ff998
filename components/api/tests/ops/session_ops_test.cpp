/*
 * Drives the session-wide operations (boot, settings, pause, search, status, outbox, library) by
 * name through the fixture's `ok` and `fails`, which yield the answer or the error. Each test
 * starts from an engine without products, so empty lists and default settings are the baseline.
 * Operations are checked against each other: what one call changes is read back through another,
 * such as `settings.set` through `boot`. Event checks subscribe before the call whose event they
 * expect.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api_fixture.hpp"
#include "velmora/api/dispatch/args.hpp"
#include "velmora/engine/host/engine_status.hpp"

namespace velmora::api {
namespace {

using nlohmann::json;

class SessionOpsTest : public testing::ApiFixture {};

TEST_F(SessionOpsTest, BootOnANewInstallation) {
    auto boot = ok("boot");
    EXPECT_EQ(boot["version"], "0.1.12");
    EXPECT_EQ(boot["os"], "linux");
    EXPECT_EQ(boot["library"], (json{{"folders", json::array()}, {"products", json::array()}}));
    EXPECT_EQ(boot["countries"].size(), 174u);
    EXPECT_EQ(boot["countries"][0].size(), 4u);
    EXPECT_TRUE(boot["config"].is_null());
    EXPECT_EQ(boot["dataPath"], (dir.path() / "data").string());
    const auto& progress = boot["status"]["progress"];
    EXPECT_EQ(progress["running"], false);
    EXPECT_TRUE(progress["started"].is_null());
    EXPECT_TRUE(progress["finished"].is_null());
    // An empty patch changes nothing and answers the complete settings, so it serves here as a
    // plain read to compare with the boot answer.
    EXPECT_EQ(boot["settings"], ok("settings.set", json::object()));
    // Keys come out in ascending byte order.
    auto text = boot.dump();
    EXPECT_LT(text.find("\"config\""), text.find("\"countries\""));
    EXPECT_LT(text.find("\"countries\""), text.find("\"dataPath\""));
    EXPECT_TRUE(boot["startNotice"].is_null());
}

TEST_F(SessionOpsTest, WhatTheStartCouldNotDoIsToldByTheFirstBootAnswerOnly) {
    engine_->start_notice = "The backup could not be restored because it is damaged.";
    EXPECT_EQ(ok("boot")["startNotice"], "The backup could not be restored because it is damaged.");
    EXPECT_TRUE(ok("boot")["startNotice"].is_null());
}

TEST_F(SessionOpsTest, SettingsSetMergesNormalisesAndAnnounces) {
    auto events = engine::subscribe_events(*engine_);
    // 99 is above the highest accepted value, so it is lowered to 30 instead of being refused. A
    // null is different: it fails validation below and leaves the stored 30 alone.
    auto settings = ok("settings.set", json{{"appsEvery", 99}});
    EXPECT_EQ(settings["appsEvery"], 30);
    // `try_receive` does not wait, so the event has to be queued by the time `settings.set`
    // answers.
    auto event = events.try_receive();
    ASSERT_TRUE(event.value);
    EXPECT_EQ((*event.value)["type"], "settings");
    auto error = fails("settings.set", json{{"appsEvery", nullptr}});
    EXPECT_EQ(error.code, "VALIDATION_FAILED");
    EXPECT_EQ(ok("boot")["settings"]["appsEvery"], 30);
}

TEST_F(SessionOpsTest, PauseTwiceStaysPaused) {
    EXPECT_EQ(ok("pause", json{{"on", true}})["paused"], true);
    EXPECT_EQ(ok("pause", json{{"on", true}})["paused"], true);
    EXPECT_EQ(ok("status")["paused"], true);
    // An argument left out is read as null, which is why the detail speaks of null although
    // nothing was passed.
    auto error = fails("pause");
    EXPECT_EQ(error.detail.value_or(""), "on: invalid type: null, expected a boolean");
    EXPECT_EQ(ok("pause", json{{"on", false}})["paused"], false);
}

TEST_F(SessionOpsTest, SearchTextsOfAnyLengthAnswerHits) {
    ok("product.add", json{{"kind", "idea"}, {"name", "Sleep Sounds"}, {"countries", {"us"}}});
    struct Case {
        std::string text;
        std::size_t hits;
    };
    // Long texts are answered with hits or an empty list, never an error. The padded one is 60,005
    // bytes but normalises to "sleep" and finds the product; the long runs of "s" are valid texts
    // that match nothing.
    const std::vector<Case> cases = {
        {"sleep", 1},
        // Its normal form is short again.
        {"sleep" + std::string(60'000, ' '), 1},
        {std::string(49'997, 's'), 0},
        {std::string(49'999, 's'), 0},
        {std::string(kMaxTextBytes, 's'), 0},
        {"sleep " + std::string(100'000, 's'), 0},
    };
    for (const auto& c : cases) {
        auto hits = ok("search", json{{"text", c.text}});
        // Only the length is printed on failure, as the texts themselves run to 100,000 bytes.
        EXPECT_EQ(hits.size(), c.hits) << c.text.size();
    }
}

TEST_F(SessionOpsTest, StatusReadOutsOfAnEmptyEngine) {
    auto sources = ok("status.sources");
    // The fatal check guards the indexes below: `sources[5]` needs six entries.
    ASSERT_EQ(sources.size(), 6u);
    EXPECT_EQ(sources[0]["source"], "apple_search");
    EXPECT_EQ(sources[5]["source"], "play_search");
    EXPECT_EQ(ok("status.countries"), json::array());
    EXPECT_EQ(ok("outbox"), (json{{"waiting", 0}}));
    EXPECT_EQ(ok("search", json{{"text", ""}}), json::array());
    EXPECT_EQ(fails("search").detail.value_or(""), "text: invalid type: null, expected a string");
    EXPECT_EQ(ok("library"), (json{{"folders", json::array()}, {"products", json::array()}}));
}

}  // namespace
}  // namespace velmora::api
