/*
 * Checks how the support tickets are fetched and how messages are sent. fetch_tickets stores the
 * service's answer under the "tickets" setting and sends an event of that name.
 * send_ticket_message has three outcomes: true when delivered, false when kept in the outbox, and
 * an error when the service refuses.
 */
#include "velmora/engine/service/tickets.hpp"

#include <gtest/gtest.h>

#include "service/support/service_engine.hpp"
#include "velmora/db/foundation/outbox.hpp"
#include "velmora/db/foundation/settings_table.hpp"
#include "velmora/engine/service/service_call.hpp"

namespace velmora::engine {
namespace {

using nlohmann::json;

class TicketsTest : public testing::ServiceEngineTest {};

TEST_F(TicketsTest, TheListIsStoredWholeAndAnnounced) {
    // The ticket is made with a plain service call, which sends no event of its own, so the single
    // event below comes from the fetch.
    ASSERT_TRUE(call_service(*engine, "POST", "/v1/tickets", json{{"subject", "Hi"}}));
    const auto list = fetch_tickets(*engine);
    ASSERT_TRUE(list);
    EXPECT_EQ((*list)["tickets"][0]["subject"], "Hi");
    EXPECT_EQ(db::read_setting_json(*engine->db, "tickets"), *list);
    EXPECT_EQ(event_types(), (std::vector<std::string>{"tickets"}));
}

// An answer without content counts as a successful fetch: JSON null replaces the stored value and
// the event is still sent.
TEST_F(TicketsTest, AnEmptyAnswerStoresNull) {
    fake.set_tickets_answer("");
    ASSERT_TRUE(fetch_tickets(*engine));
    EXPECT_EQ(db::read_setting_text(*engine->db, "tickets").value(), "null");
    EXPECT_EQ(event_types(), (std::vector<std::string>{"tickets"}));
}

TEST_F(TicketsTest, AListNestedTooDeepIsUnreadableAndStoredAsNull) {
    // Stored whole, such a list used to break the writer and every later start's sync.
    fake.set_tickets_answer("{\"tickets\":" + std::string(100'000, '[') +
                            std::string(100'000, ']') + "}");
    ASSERT_TRUE(fetch_tickets(*engine));
    EXPECT_EQ(db::read_setting_text(*engine->db, "tickets").value(), "null");
}

// A cut-off answer is an error, so the earlier list stays as it was. No event is sent, because
// nothing changed.
TEST_F(TicketsTest, AFailedFetchKeepsTheStoredList) {
    ASSERT_TRUE(db::save_setting_value(*engine->db, "tickets", json{{"tickets", json::array()}}));
    fake.inject("/v1/tickets", testing::ServiceFault::truncated());
    EXPECT_FALSE(fetch_tickets(*engine));
    EXPECT_EQ(db::read_setting_text(*engine->db, "tickets").value(), R"({"tickets":[]})");
    EXPECT_TRUE(event_types().empty());
}

TEST_F(TicketsTest, AMessageIsSentAtOnceAndTheListRefreshed) {
    const auto sent = send_ticket_message(*engine, "/v1/tickets", json{{"subject", "Crash"}});
    ASSERT_TRUE(sent);
    EXPECT_TRUE(*sent);
    // The message goes first and the list is fetched after it, so the stored list already contains
    // the new ticket.
    EXPECT_EQ(paths(), (std::vector<std::string>{"POST /v1/tickets", "GET /v1/tickets"}));
    // The key is "ticket-" with 24 more characters, 31 in all.
    const auto key = fake.requests().at(0).header("idempotency-key").value();
    EXPECT_TRUE(key.starts_with("ticket-"));
    EXPECT_EQ(key.size(), 31u);
    EXPECT_EQ(db::read_setting_json(*engine->db, "tickets")->at("tickets").size(), 1u);
}

// A refusal would be the same on a later try, so the message is not put in the outbox and the
// service's own text reaches the caller.
TEST_F(TicketsTest, ARefusedMessageIsAnsweredAsTheRefusal) {
    fake.inject("/v1/tickets", testing::ServiceFault::error(422, "VALIDATION_FAILED",
                                                            "Write at most 5,000 characters."));
    const auto sent = send_ticket_message(*engine, "/v1/tickets", json{{"message", "..."}});
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().message, "Write at most 5,000 characters.");
    EXPECT_EQ(db::outbox_count(*engine->db).value(), 0);
}

// A lost connection is a success with the value false, and the message waits in the outbox. The
// fault is set for "/v1/tickets" and applies to the longer path below it as well.
TEST_F(TicketsTest, AnUnreachableServiceKeepsTheMessageForLater) {
    fake.inject("/v1/tickets", testing::ServiceFault::hang_up());
    const auto sent = send_ticket_message(*engine, "/v1/tickets/t1/close", json::object());
    ASSERT_TRUE(sent);
    EXPECT_FALSE(*sent);
    EXPECT_EQ(db::outbox_count(*engine->db).value(), 1);
}

}  // namespace
}  // namespace velmora::engine
