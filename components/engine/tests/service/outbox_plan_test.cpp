/*
 * Checks the decisions behind outbox delivery as plain functions, without an engine, database or
 * service. plan_outbox_batch picks which due rows go together and which are too old, and
 * outbox_request turns the picked rows into a path, body and key, or into nothing when there is
 * nowhere to send them. For alerts it needs the channel list, which alert_channel_ids filters.
 * is_refusal_code and next_attempt_at cover what follows a failed answer. Time and the random
 * fraction are passed in, so the results are exact.
 */
#include "velmora/engine/service/outbox_plan.hpp"

#include <gtest/gtest.h>

namespace velmora::engine {
namespace {

using db::OutboxItem;
using nlohmann::json;

constexpr std::int64_t kNow = 1'700'000'000;

// The age is turned into a creation time before kNow, and the key follows from the id, so item 1
// carries "idem-1". The values are set by position and must keep the order of OutboxItem's fields.
OutboxItem item(std::int64_t id, std::string kind, json payload = json::object(),
                std::int64_t age = 0, std::int64_t attempts = 0) {
    return {id,       std::move(kind), std::move(payload),
            attempts, kNow - age,      "idem-" + std::to_string(id)};
}

TEST(OutboxPlan, RefusalCodesAreTheFourOnly) {
    for (const char* code : {"CONFLICT", "NOT_FOUND", "FORBIDDEN", "VALIDATION_FAILED"}) {
        EXPECT_TRUE(is_refusal_code(code)) << code;
    }
    // Codes are compared exactly: the lower-case "conflict" is not a refusal.
    for (const char* code : {"SERVER_UNAVAILABLE", "UNAUTHORIZED", "INTERNAL", "conflict", ""}) {
        EXPECT_FALSE(is_refusal_code(code)) << code;
    }
}

TEST(OutboxPlan, BackoffGrowsAndSpreadsByUpToHalf) {
    struct Case {
        std::int64_t attempts;
        double u;
        std::int64_t wait;
    };
    // The wait is a base for the attempt count, raised by u times a half and cut to whole seconds.
    // Three attempts with u = 0.5 give 600 * 1.25 = 750; two with u near 1 give 179, not 180.
    // Negative counts act like 0, and 7 attempts use the same base of 3600 as 4.
    const Case cases[] = {
        {-3, 0.0, 5},  {0, 0.0, 5},        {0, 0.999999, 7}, {0, 0.4, 6},    {1, 0.0, 30},
        {2, 0.0, 120}, {2, 0.999999, 179}, {3, 0.5, 750},    {4, 0.0, 3600}, {7, 0.999999, 5399},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(next_attempt_at(kNow, c.attempts, c.u, std::nullopt) - kNow, c.wait)
            << c.attempts << " " << c.u;
    }
    // The service's own time wins only when it is later.
    EXPECT_EQ(next_attempt_at(kNow, 0, 0.0, kNow + 3600), kNow + 3600);
    // The service asks for 60 seconds, but the own wait of 3600 is later and stands.
    EXPECT_EQ(next_attempt_at(kNow, 4, 0.0, kNow + 60), kNow + 3600);
    for (int i = 0; i < 1000; ++i) {
        const double u = backoff_fraction();
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
    }
}

TEST(OutboxPlan, PoolItemsOfARequestTravelTogetherOthersAlone) {
    const std::vector<OutboxItem> due = {item(1, "pool"), item(2, "alerts"), item(3, "pool"),
                                         item(4, "ticket"), item(5, "ticket")};
    const auto pool = plan_outbox_batch(due, kNow);
    EXPECT_EQ(pool.kind, "pool");
    // These are positions in the due list, not row ids: 0 and 2 stand for the rows with ids 1 and
    // 3. The first due row sets the kind.
    EXPECT_EQ(pool.items, (std::vector<std::size_t>{0, 2}));
    EXPECT_TRUE(pool.stale.empty());

    const std::vector<OutboxItem> tickets(due.begin() + 3, due.end());
    EXPECT_EQ(plan_outbox_batch(tickets, kNow).items, (std::vector<std::size_t>{0}));
}

TEST(OutboxPlan, PoolItemsOlderThanADayAreStale) {
    const std::vector<OutboxItem> due = {item(1, "playpool", {}, 86'401),
                                         item(2, "playpool", {}, 86'400),
                                         item(3, "ticket", {}, 900'000)};
    const auto batch = plan_outbox_batch(due, kNow);
    // Stale rows are named by row id, while items holds positions. Id 1 is stale at 86,401
    // seconds; position 1 is the row with id 2, which is exactly at the limit and still goes.
    EXPECT_EQ(batch.stale, (std::vector<std::int64_t>{1}));
    EXPECT_EQ(batch.items, (std::vector<std::size_t>{1}));
    // Age never makes other kinds stale.
    EXPECT_TRUE(plan_outbox_batch({due[2]}, kNow).stale.empty());
}

TEST(OutboxPlan, AlertsGoToConfirmedChannelsOfTheirKind) {
    const json list = json::array({
        {{"id", "t1"}, {"kind", "telegram"}, {"confirmed", false}},
        {{"id", "e1"}, {"kind", "email"}, {"confirmed", true}},
        {{"id", 7}, {"kind", "email"}, {"confirmed", true}},
        {{"id", "e2"}, {"kind", "email"}, {"confirmed", 1}},
        {{"id", "e3"}, {"kind", "email"}, {"confirmed", true}},
        "junk",
        {{"id", "n1"}, {"confirmed", true}},
    });
    // Left out are the entry with a number as id, the one whose "confirmed" is 1 instead of true,
    // the string that is no object and the entry without a kind.
    EXPECT_EQ(alert_channel_ids(list, "email"), (std::vector<std::string>{"e1", "e3"}));
    EXPECT_TRUE(alert_channel_ids(list, "telegram").empty());
    // An absent kind matches an absent channel field.
    EXPECT_EQ(alert_channel_ids(list, nullptr), (std::vector<std::string>{"n1"}));
    // The service's own answer form: an object with the list under "channels".
    EXPECT_EQ(alert_channel_ids(json{{"channels", list}}, "email"),
              (std::vector<std::string>{"e1", "e3"}));
    // Values that hold no list give no channels instead of an error.
    for (const json& other : {json(), json("x"), json{{"channels", "x"}}, json::object()}) {
        EXPECT_TRUE(alert_channel_ids(other, "email").empty()) << other;
    }
}

TEST(OutboxPlan, RequestsByKind) {
    const auto p1 = item(1, "pool", {{"keyword", "a"}});
    const auto p3 = item(3, "pool", {{"keyword", "b"}});
    auto pool = outbox_request({&p1, &p3}, nullptr);
    ASSERT_TRUE(pool);
    EXPECT_EQ(pool->path, "/v1/pool/results");
    EXPECT_EQ(pool->body.dump(), R"({"results":[{"keyword":"a"},{"keyword":"b"}]})");
    // The key of the first item stands for the whole request.
    EXPECT_EQ(pool->idem, "idem-1");
    const auto pp = item(2, "playpool", {{"keyword", "c"}});
    EXPECT_EQ(outbox_request({&pp}, nullptr)->path, "/v1/pool/play/results");

    const auto alert = item(4, "alerts", {{"channel", "email"}, {"kind", "rank"}, {"events", {1}}});
    const json channels = json::array({{{"id", "e1"}, {"kind", "email"}, {"confirmed", true}}});
    auto send = outbox_request({&alert}, channels);
    ASSERT_TRUE(send);
    EXPECT_EQ(send->path, "/v1/alerts/send");
    EXPECT_EQ(send->body.dump(), R"({"channels":["e1"],"events":[1],"kind":"rank"})");
    // No matching channel means no request at all, not a request with an empty channel list.
    EXPECT_EQ(outbox_request({&alert}, json::array()), std::nullopt);
    const auto bare = item(5, "alerts", {{"channel", "email"}});
    // Fields absent from the payload are sent as null, not left out.
    EXPECT_EQ(outbox_request({&bare}, channels)->body.dump(),
              R"({"channels":["e1"],"events":null,"kind":null})");

    const auto reply =
        item(6, "ticket", {{"path", "/v1/tickets/t1/messages"}, {"body", {{"message", "Hi"}}}});
    auto ticket = outbox_request({&reply}, nullptr);
    EXPECT_EQ(ticket->path, "/v1/tickets/t1/messages");
    EXPECT_EQ(ticket->body, (json{{"message", "Hi"}}));
    // A path that is not a string falls back to the plain tickets path, and the absent body
    // becomes null.
    const auto fresh = item(7, "ticket", {{"path", 3}});
    EXPECT_EQ(outbox_request({&fresh}, nullptr)->path, "/v1/tickets");
    EXPECT_EQ(outbox_request({&fresh}, nullptr)->body, json(nullptr));

    const auto odd = item(8, "carrier-pigeon");
    EXPECT_EQ(outbox_request({&odd}, nullptr), std::nullopt);
}

}  // namespace
}  // namespace velmora::engine
