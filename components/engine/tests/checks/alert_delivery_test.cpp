/*
 * Stores alert rows, runs send_alerts over them and checks the two places a pass writes to: notify
 * events for the computer channel, drained with take_events, and outbox rows for email and
 * telegram. Rows go in by raw SQL through stored_event, or through insert_alert_events, which
 * takes the channels from the rules. A row waits while its sent_at is null, and a pass that
 * handles it fills that in, so the tests look at what was sent together with what is still
 * waiting.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "checks/support/check_engine.hpp"
#include "velmora/db/foundation/outbox.hpp"
#include "velmora/engine/checks/alert_events.hpp"
#include "velmora/engine/checks/send_alerts.hpp"

namespace velmora::engine {
namespace {

class AlertDeliveryTest : public testing::CheckEngineTest {
  protected:
    void SetUp() override {
        CheckEngineTest::SetUp();
        app(10, "100", "Notes");
        product(1, "app", "Notes Pro", 10, {"us"});
    }
    // The text goes straight into a quoted SQL literal, so neither string may hold a single quote.
    // With no event given, row i is a move from i + 10 to 1, so a body tells which row it came
    // from: 13 to 1 is row 3.
    void stored_event(int i, const std::string& channels, const std::string& event = "") {
        const std::string e =
            event.empty() ? fmt::format(R"({{"type":"moved","app":"Notes Pro","keyword":"k{}",)"
                                        R"("country":"us","from":{},"to":1}})",
                                        i, i + 10)
                          : event;
        exec(
            fmt::format("INSERT INTO alert_events (key,at,rule,product_id,event,channels) "
                        "VALUES ('k{}',{},'move',1,'{}','{}')",
                        i, kStart, e, channels));
    }
};

TEST_F(AlertDeliveryTest, EveryEventReachesEveryChannel) {
    // 130 is over the 100 events one outbox message holds, so email needs a second message, while
    // the computer still gets a single notification.
    for (int i = 1; i <= 130; ++i)
        stored_event(i, R"(["computer","email"])");
    ASSERT_TRUE(send_alerts(*engine, false));
    const auto sent = take_events();
    ASSERT_EQ(types(sent), std::vector<std::string>{"notify"});
    EXPECT_EQ(sent[0]["title"], "Notes Pro moved up");
    // The body spells out the first row, 1 + 10 = 11, and counts the other 130 - 1 = 129.
    EXPECT_EQ(sent[0]["body"], "k1 in United States, 11 to 1. And 129 more.");
    EXPECT_EQ(sent[0]["productId"], 1);
    // 100 + 30 events, the second message keyed with "-2".
    auto reader = db::read_connection(*db);
    auto rows = reader
                    ->query_all<std::string, std::string>(
                        "SELECT idem,payload FROM outbox WHERE kind='alerts' ORDER BY id")
                    .value();
    ASSERT_EQ(rows.size(), 2u);
    // The number is the id of the last row in the pass. Both messages share it, so the suffix is
    // what keeps their keys apart.
    EXPECT_EQ(std::get<0>(rows[0]), "alerts-email-130");
    EXPECT_EQ(std::get<0>(rows[1]), "alerts-email-130-2");
    const auto first = nlohmann::json::parse(std::get<1>(rows[0]));
    const auto second = nlohmann::json::parse(std::get<1>(rows[1]));
    EXPECT_EQ(first["channel"], "email");
    EXPECT_EQ(first["kind"], "now");
    EXPECT_EQ(first["events"].size(), 100u);
    EXPECT_EQ(second["events"].size(), 30u);
    // Index 29 is event 100 + 29 + 1 = 130, so the split keeps the row order and loses nothing at
    // the end.
    EXPECT_EQ(second["events"][29]["keyword"], "k130");
    EXPECT_EQ(count("alert_events WHERE sent_at IS NULL"), 0);
}

TEST_F(AlertDeliveryTest, WhenAndRemoteSettings) {
    stored_event(1, R"(["computer","telegram"])");
    // With a digest setting, a pass called with false leaves the row waiting for one called with
    // true.
    set_settings([](Settings& s) { s.alerts.when = "day"; });
    ASSERT_TRUE(send_alerts(*engine, false));
    EXPECT_TRUE(take_events().empty());
    EXPECT_EQ(count("alert_events WHERE sent_at IS NULL"), 1);
    EXPECT_EQ(count("outbox"), 0);

    // Telegram is dropped while remote alerts are off, yet the row is marked as sent and no longer
    // waits for them to be turned on again.
    set_settings([](Settings& s) { s.remote_alerts = false; });
    ASSERT_TRUE(send_alerts(*engine, true));
    EXPECT_EQ(types(take_events()), std::vector<std::string>{"notify"});
    EXPECT_EQ(count("outbox"), 0);
    EXPECT_EQ(count("alert_events WHERE sent_at IS NULL"), 0);

    // The digest with "week" sends kind "week"; the key names the pass's last row.
    set_settings([](Settings& s) {
        s.remote_alerts = true;
        s.alerts.when = "week";
    });
    // Only row 2 goes to telegram, but the key below ends in 3, because row 3 closes the pass even
    // though it is for another channel.
    stored_event(2, R"(["telegram"])");
    stored_event(3, R"(["computer"])");
    ASSERT_TRUE(send_alerts(*engine, true));
    auto reader = db::read_connection(*db);
    auto row =
        reader->query_one<std::string, std::string>("SELECT idem,payload FROM outbox").value();
    EXPECT_EQ(std::get<0>(row), "alerts-telegram-3");
    EXPECT_EQ(nlohmann::json::parse(std::get<1>(row))["kind"], "week");
    const auto sent = take_events();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["body"], "k3 in United States, 13 to 1");  // exactly one: no "more"
}

TEST_F(AlertDeliveryTest, ARowThatDoesNotReadIsPassedOverAndMarked) {
    // A row that cannot be parsed must not hold up the one behind it, and it is marked too, or it
    // would still be waiting at the next pass.
    stored_event(1, R"(["computer"])", "not json");
    stored_event(2, R"(["computer"])");
    ASSERT_TRUE(send_alerts(*engine, false));
    const auto sent = take_events();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["body"], "k2 in United States, 12 to 1");
    EXPECT_EQ(count("alert_events WHERE sent_at IS NULL"), 0);
}

TEST_F(AlertDeliveryTest, NoRowsSendsNothing) {
    ASSERT_TRUE(send_alerts(*engine, false));
    EXPECT_TRUE(take_events().empty());
}

TEST_F(AlertDeliveryTest, OverlappingPassesNeverSendARowTwice) {
    // Forty rows fit in one message, so one outbox row and one notification are right however the
    // four passes interleave. More of either would mean the rows were taken twice or split between
    // passes.
    for (int i = 1; i <= 40; ++i)
        stored_event(i, R"(["computer","email"])");
    std::vector<std::jthread> passes;
    for (int i = 0; i < 4; ++i)
        passes.emplace_back([this, i] {
            (void)send_alerts(*engine, i % 2 == 0);  // what is stored is checked below
        });
    // Destroying a jthread joins it, so all the passes have ended before the results are read.
    passes.clear();
    EXPECT_EQ(types(take_events()), std::vector<std::string>{"notify"});
    EXPECT_EQ(count("outbox"), 1);
}

TEST_F(AlertDeliveryTest, InsertedOncePerKeyAndDayWithTheRulesChannels) {
    set_settings([](Settings& s) {
        // The last flag is telegram, as the stored channels show below. A rule with no flag set
        // stores no row.
        s.alerts.rules["review"] = {2, false, false, true};
        s.alerts.rules["chart"] = {100, false, false, false};
    });
    const nlohmann::json e = {{"type", "low_review"}, {"app", "Notes Pro"}};
    ASSERT_TRUE(insert_alert_events(*engine, "review", "review:812", 1, e));
    // The same key on the same day succeeds but adds no row, even with a different event.
    ASSERT_TRUE(insert_alert_events(*engine, "review", "review:812", 1, {{"type", "other"}}));
    ASSERT_TRUE(insert_alert_events(*engine, "chart", "chart:1", 1, e));    // no channel
    ASSERT_TRUE(insert_alert_events(*engine, "nosuch", "nosuch:1", 1, e));  // no rule
    EXPECT_EQ(count("alert_events"), 1);
    EXPECT_EQ(value<std::string>("SELECT channels FROM alert_events"), R"(["telegram"])");
    EXPECT_EQ(value<std::string>("SELECT key FROM alert_events"),
              fmt::format("review:812:{}", db::day_of(kStart)));
    // The stored key ends in the day number, so a day later the same review makes a new key and a
    // second row.
    clock.advance(std::chrono::hours(24));
    ASSERT_TRUE(insert_alert_events(*engine, "review", "review:812", 1, e));
    EXPECT_EQ(count("alert_events"), 2);
}

}  // namespace
}  // namespace velmora::engine
