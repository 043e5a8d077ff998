/*
 * Runs deliver_outbox against a real database and a fake service. Each test queues rows, sets the
 * fake's answers, runs a pass and then reads back the requests, the rows left, their schedule or
 * the log. Rows leave the outbox when they are delivered, refused, too old or have nowhere to go,
 * and the pass still counts as ok. A passing failure, such as a 503, ends the pass with an error
 * and keeps the rows for later. The idempotency key given at queueing names a row in the request
 * header and in the pass's list of refusals.
 */
#include "velmora/engine/service/outbox_delivery.hpp"

#include <gtest/gtest.h>

#include "service/support/service_engine.hpp"
#include "velmora/db/foundation/outbox.hpp"
#include "velmora/db/foundation/settings_table.hpp"

namespace velmora::engine {
namespace {

using nlohmann::json;
using testing::ServiceFault;

class OutboxDeliveryTest : public testing::ServiceEngineTest {
  protected:
    // The ASSERT leaves only this helper when queueing fails; the test itself goes on and fails at
    // its later checks.
    void queue(const std::string& kind, const json& payload, const std::string& idem) {
        ASSERT_TRUE(db::queue_outbox(*engine->db, kind, payload, idem));
    }
    // Zero means that no row is left, whether sent or dropped, so tests that care about the
    // difference also look at the fake's requests.
    std::int64_t waiting() { return db::outbox_count(*engine->db).value(); }
    // With a channel list already stored, an alert can be sent without fetching the list first.
    void confirmed_email_channel() {
        ASSERT_TRUE(db::save_setting_value(
            *engine->db, "channels",
            json::array({{{"id", "e1"}, {"kind", "email"}, {"confirmed", true}}})));
    }
};

TEST_F(OutboxDeliveryTest, AnEmptyOutboxSendsNothing) {
    const auto pass = deliver_outbox(*engine);
    EXPECT_TRUE(pass.ok());
    EXPECT_EQ(fake.request_count(), 0u);
}

TEST_F(OutboxDeliveryTest, PoolItemsTravelTogetherAndOtherKindsAfter) {
    confirmed_email_channel();
    queue("pool", json{{"keyword", "one"}}, "pool-1");
    queue("alerts", json{{"channel", "email"}, {"kind", "rank"}, {"events", json::array({1})}},
          "alerts-email-7");
    // Queued after the alert but sent before it: the first due row is a pool item, and the batch
    // gathers the other pool items from behind the alert.
    queue("pool", json{{"keyword", "three"}}, "pool-3");
    ASSERT_TRUE(deliver_outbox(*engine).ok());
    const auto log = fake.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].target, "/v1/pool/results");
    EXPECT_EQ(log[0].body, R"({"results":[{"keyword":"one"},{"keyword":"three"}]})");
    // A batch has one key, that of its first item; "pool-3" does not appear in the header.
    EXPECT_EQ(log[0].header("idempotency-key"), "pool-1");
    EXPECT_TRUE(log[0].verified);
    EXPECT_EQ(log[1].target, "/v1/alerts/send");
    // The channel kind "email" of the payload is replaced by the ids of the matching channels,
    // here "e1". The JSON library sorts object keys, which makes the exact text comparable.
    EXPECT_EQ(log[1].body, R"({"channels":["e1"],"events":[1],"kind":"rank"})");
    EXPECT_EQ(log[1].header("idempotency-key"), "alerts-email-7");
    EXPECT_EQ(waiting(), 0);
}

TEST_F(OutboxDeliveryTest, SharedAnswersOlderThanADayAreDroppedUnsent) {
    queue("pool", json{{"keyword", "old"}}, "pool-old");
    clock.advance(std::chrono::seconds(1));
    queue("pool", json{{"keyword", "day"}}, "pool-day");
    // The first row is now 86,401 seconds old and the second exactly 86,400. The limit itself
    // still counts as fresh, so only the first is dropped.
    clock.advance(std::chrono::seconds(86'400));
    ASSERT_TRUE(deliver_outbox(*engine).ok());
    EXPECT_EQ(fake.pool_results(), (std::vector<json>{json{{"keyword", "day"}}}));
    EXPECT_EQ(waiting(), 0);
}

TEST_F(OutboxDeliveryTest, APassingFailureReschedulesTheBatchAndEndsThePass) {
    queue("pool", json{{"keyword", "a"}}, "pool-a");
    queue("pool", json{{"keyword", "b"}}, "pool-b");
    queue("ticket", json{{"body", json::object()}}, "ticket-1");
    // Row 2 is "pool-b", as ids count from 1 in a new table. Two retries give it two earlier
    // attempts, and the next time of 0 keeps it due.
    ASSERT_TRUE(db::retry_outbox(*engine->db, {2}, 0));
    ASSERT_TRUE(db::retry_outbox(*engine->db, {2}, 0));
    fake.inject("/v1/pool", ServiceFault::error(503, "SERVER_UNAVAILABLE", "Busy."));
    const auto pass = deliver_outbox(*engine);
    ASSERT_FALSE(pass.ok());
    EXPECT_EQ(pass.error->code, "SERVER_UNAVAILABLE");
    const auto schedule = db::outbox_schedule(*engine->db).value();
    ASSERT_EQ(schedule.size(), 3u);
    EXPECT_EQ(schedule[0].attempts, 1);
    EXPECT_EQ(schedule[1].attempts, 3);
    // Both rows of the batch get the same next time, though each counts its own attempts. The wait
    // follows the row with two earlier attempts: 120 seconds plus up to half. The other row's zero
    // attempts would have given only 5 to 7 seconds.
    EXPECT_EQ(schedule[0].next_at, schedule[1].next_at);
    EXPECT_GE(schedule[0].next_at, kNow + 120);
    EXPECT_LE(schedule[0].next_at, kNow + 179);
    EXPECT_EQ(schedule[2].attempts, 0);  // the ticket waits for the next pass
    EXPECT_EQ(fake.request_count(), 1u);
}

TEST_F(OutboxDeliveryTest, TheServicesRetryTimeWinsWhenLater) {
    queue("ticket", json{{"body", json::object()}}, "ticket-1");
    // The last argument is the service's retry time in seconds. A first failure would by itself
    // wait 5 to 7 seconds, so the later 3,600 is taken.
    fake.inject("/v1/tickets", ServiceFault::error(503, "BUSY", "Later.", std::nullopt, 3'600));
    EXPECT_FALSE(deliver_outbox(*engine).ok());
    EXPECT_EQ(db::outbox_schedule(*engine->db).value().at(0).next_at, kNow + 3'600);
}

TEST_F(OutboxDeliveryTest, RefusalsAreLoggedDroppedAndReported) {
    queue("playpool", json{{"keyword", "a"}}, "playpool-1");
    queue("ticket", json{{"path", "/v1/tickets"}, {"body", {{"message", "Hi"}}}}, "ticket-1");
    fake.inject("/v1/pool/play", ServiceFault::error(409, "CONFLICT", "Seen it."));
    fake.inject("/v1/tickets", ServiceFault::error(422, "VALIDATION_FAILED", "Too long."));
    const auto pass = deliver_outbox(*engine);
    // A refusal is final for its row but not a failure of the pass: the first one does not keep
    // the ticket from being tried.
    EXPECT_TRUE(pass.ok());
    EXPECT_EQ(waiting(), 0);
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "warning playpool refused: CONFLICT: Seen it.\n");
    EXPECT_EQ(lines[1], "warning ticket refused: VALIDATION_FAILED: Too long.\n");
    const ApiError* refused = pass.refusal_of("ticket-1");
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->message, "Too long.");
    // Refusals are looked up by idempotency key, and a key that was not refused gives null.
    EXPECT_EQ(pass.refusal_of("ticket-2"), nullptr);
}

TEST_F(OutboxDeliveryTest, APathOutsideTheServiceIsRefusedNotRetried) {
    // This path begins like a valid one, so looking at its start alone would not be enough to
    // refuse it. Both rows are refused before a request is made, with the same code the service
    // uses, and a retry could not change the outcome.
    queue("ticket", json{{"path", "/v1/tickets@evil.example/x"}, {"body", nullptr}}, "ticket-1");
    queue("ticket", json{{"path", "https://evil.example/v1/"}, {"body", nullptr}}, "ticket-2");
    const auto pass = deliver_outbox(*engine);
    EXPECT_TRUE(pass.ok());
    EXPECT_EQ(waiting(), 0);
    EXPECT_EQ(pass.refused.size(), 2u);
    EXPECT_EQ(pass.refused[0].error.code, "VALIDATION_FAILED");
    EXPECT_EQ(fake.request_count(), 0u);
}

TEST_F(OutboxDeliveryTest, EachTicketMessageIsSentAloneThenTheListRefreshed) {
    for (int i = 1; i <= 3; ++i) {
        queue("ticket", json{{"path", "/v1/tickets"}, {"body", {{"subject", std::to_string(i)}}}},
              "ticket-" + std::to_string(i));
    }
    ASSERT_TRUE(deliver_outbox(*engine).ok());
    // The list is fetched after every single message, not once at the end of the pass.
    EXPECT_EQ(paths(),
              (std::vector<std::string>{"POST /v1/tickets", "GET /v1/tickets", "POST /v1/tickets",
                                        "GET /v1/tickets", "POST /v1/tickets", "GET /v1/tickets"}));
    // The stored setting is the service's whole answer, an object with the list under "tickets".
    EXPECT_EQ(db::read_setting_json(*engine->db, "tickets")->at("tickets").size(), 3u);
}

TEST_F(OutboxDeliveryTest, AlertsWithoutAConfirmedChannelOfTheirKindGoNowhere) {
    // Neither telegram entry qualifies: the first is not confirmed and the second has a number as
    // its id. The email channel is valid but of another kind than the alert asks for.
    ASSERT_TRUE(db::save_setting_value(
        *engine->db, "channels",
        json::array({{{"id", "t1"}, {"kind", "telegram"}, {"confirmed", false}},
                     {{"id", 5}, {"kind", "telegram"}, {"confirmed", true}},
                     {{"id", "e1"}, {"kind", "email"}, {"confirmed", true}}})));
    queue("alerts", json{{"channel", "telegram"}}, "alerts-telegram-1");
    queue("carrier", json::object(), "carrier-1");
    queue("ticket", json{{"body", json::object()}}, "ticket-1");
    ASSERT_TRUE(deliver_outbox(*engine).ok());
    // The alert and the row of unknown kind are dropped without a request and do not hold up the
    // ticket behind them.
    EXPECT_EQ(paths(), (std::vector<std::string>{"POST /v1/tickets", "GET /v1/tickets"}));
    EXPECT_EQ(waiting(), 0);
}

TEST_F(OutboxDeliveryTest, AnUnknownChannelListIsFetchedAndStoredFirst) {
    fake.set_channels(
        json{{"channels", json::array({{{"id", "e9"}, {"kind", "email"}, {"confirmed", true}}})}});
    queue("alerts", json{{"channel", "email"}, {"kind", "digest"}}, "alerts-email-1");
    queue("alerts", json{{"channel", "email"}, {"kind", "digest"}}, "alerts-email-2");
    ASSERT_TRUE(deliver_outbox(*engine).ok());
    // The list is fetched once, for the first alert; the second one uses the stored copy.
    EXPECT_EQ(paths(), (std::vector<std::string>{"GET /v1/alerts/channels", "POST /v1/alerts/send",
                                                 "POST /v1/alerts/send"}));
    EXPECT_EQ(fake.sent_alerts().at(0)["channels"], json::array({"e9"}));
    EXPECT_TRUE(db::read_setting_text(*engine->db, "channels").value().has_value());
}

TEST_F(OutboxDeliveryTest, AFailedChannelFetchKeepsTheAlerts) {
    queue("alerts", json{{"channel", "email"}}, "alerts-email-1");
    fake.inject("/v1/alerts/channels", ServiceFault::raw(502, "<html>"));
    const auto pass = deliver_outbox(*engine);
    ASSERT_FALSE(pass.ok());
    // Without a list it is not known whether the alert has a channel, so it must wait rather than
    // be dropped. Nothing is stored either, or the next pass would take the list as known.
    EXPECT_EQ(waiting(), 1);
    EXPECT_FALSE(db::read_setting_text(*engine->db, "channels").value().has_value());
    // The next pass fetches again and delivers.
    fake.set_channels(json::array({{{"id", "e1"}, {"kind", "email"}, {"confirmed", true}}}));
    // The clock has not moved since the failed pass, so this also shows that a failed fetch does
    // not push the alert's next attempt into the future.
    ASSERT_TRUE(deliver_outbox(*engine).ok());
    EXPECT_EQ(fake.sent_alerts().size(), 1u);
}

TEST_F(OutboxDeliveryTest, AStoredListThatIsNotAListSendsNoAlert) {
    // A stored value of the wrong shape counts as a known list without channels: it is not fetched
    // again, and the alert is dropped.
    ASSERT_TRUE(db::save_setting_value(*engine->db, "channels", json{{"channels", "none"}}));
    queue("alerts", json{{"channel", "email"}}, "alerts-email-1");
    ASSERT_TRUE(deliver_outbox(*engine).ok());
    EXPECT_EQ(fake.request_count(), 0u);
    EXPECT_EQ(waiting(), 0);
}

TEST_F(OutboxDeliveryTest, DeliveryDoesNotLookAtTheSharingSetting) {
    // The setting acts when an answer is queued. Rows already in the outbox are sent even if
    // sharing has been switched off since.
    engine->settings.shared_results = false;
    queue("pool", json{{"keyword", "a"}}, "pool-1");
    ASSERT_TRUE(deliver_outbox(*engine).ok());
    EXPECT_EQ(fake.pool_results().size(), 1u);
}

}  // namespace
}  // namespace velmora::engine
