/*
 * Queues items in the outbox and checks which of them due_outbox hands out, in what order and
 * when. Time comes from the fixture's pinned clock, which starts at 1'700'000'000 and moves only
 * when a test advances it, so exact times can be compared. Each test starts with an empty table,
 * and the ids 1, 2, 3 follow the order of queueing.
 */
#include "velmora/db/foundation/outbox.hpp"

#include <gtest/gtest.h>

#include "pinned_db_fixture.hpp"

namespace velmora::db {
namespace {

using nlohmann::json;

class OutboxTest : public testing_support::PinnedDbTest {
  protected:
    // The ids keep the order due_outbox gave them, which the tests rely on for the oldest-first
    // checks.
    std::vector<std::int64_t> due_ids() {
        std::vector<std::int64_t> ids;
        const auto items = due_outbox(*db).value();
        for (const auto& item : items) {
            ids.push_back(item.id);
        }
        return ids;
    }
};

TEST_F(OutboxTest, QueuedOncePerKeyAndDueAtOnce) {
    ASSERT_TRUE(queue_outbox(*db, "ticket", json{{"text", "Hi"}}, "ticket-1"));
    clock.advance(std::chrono::seconds(5));
    // Queueing a key again succeeds but changes nothing: the text stays "Hi" and the creation time
    // stays 1'700'000'000, not five seconds later.
    ASSERT_TRUE(queue_outbox(*db, "ticket", json{{"text", "again"}}, "ticket-1"));
    EXPECT_EQ(outbox_count(*db).value(), 1);
    const auto due = due_outbox(*db).value();
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0],
              (OutboxItem{1, "ticket", json{{"text", "Hi"}}, 0, 1'700'000'000, "ticket-1"}));
    EXPECT_EQ(read_connection(*db)->query_one<std::string>("SELECT payload FROM outbox").value(),
              R"({"text":"Hi"})");
}

TEST_F(OutboxTest, FiftyAtATimeOldestFirst) {
    for (int i = 1; i <= 51; ++i) {
        ASSERT_TRUE(queue_outbox(*db, "pool", json::array({i}), "pool-" + std::to_string(i)));
    }
    auto ids = due_ids();
    ASSERT_EQ(ids.size(), 50u);
    EXPECT_EQ(ids.front(), 1);
    EXPECT_EQ(ids.back(), 50);
    // Leaves 11 to 51, which is 41 items and under the limit of fifty, so item 51 now appears.
    ASSERT_TRUE(remove_outbox(*db, std::vector<std::int64_t>(ids.begin(), ids.begin() + 10)));
    ASSERT_TRUE(remove_outbox(*db, {1, 2}));  // already gone
    EXPECT_EQ(due_ids().back(), 51);
    EXPECT_EQ(outbox_count(*db).value(), 41);
}

TEST_F(OutboxTest, RetriedItemsWaitForTheirTime) {
    ASSERT_TRUE(queue_outbox(*db, "alerts", json::object(), "alerts-1-2"));
    ASSERT_TRUE(queue_outbox(*db, "alerts", json::object(), "alerts-1-3"));
    ASSERT_TRUE(retry_outbox(*db, {1}, clock.now_secs() + 300));
    // Empty id lists must succeed and touch no row.
    ASSERT_TRUE(retry_outbox(*db, {}, 0));
    ASSERT_TRUE(remove_outbox(*db, {}));
    EXPECT_EQ(due_ids(), std::vector<std::int64_t>{2});
    EXPECT_EQ(outbox_count(*db).value(), 2);  // also counts what is not due
    EXPECT_EQ(outbox_schedule(*db).value(),
              (std::vector<OutboxSchedule>{{1, 1, 1'700'000'300}, {2, 0, 0}}));
    // Exactly the 300 seconds asked for, so an item is due at its time and not only after it.
    clock.advance(std::chrono::seconds(300));
    const auto due = due_outbox(*db).value();
    ASSERT_EQ(due.size(), 2u);
    EXPECT_EQ(due[0].attempts, 1);
    EXPECT_EQ(due[0].created_at, 1'700'000'000);
}

TEST_F(OutboxTest, AnUnreadablePayloadIsPassedOverAndKept) {
    ASSERT_TRUE(queue_outbox(*db, "pool", json{{"a", 1}}, "pool-1"));
    ASSERT_TRUE(write_transaction(*db, [](WriteTx& w) {
        return w.execute(
            "INSERT INTO outbox (kind,payload,created_at,idem) VALUES ('pool','{oops',0,'pool-2')");
    }));
    for (int i = 3; i <= 52; ++i) {
        ASSERT_TRUE(queue_outbox(*db, "pool", json{{"a", i}}, "pool-" + std::to_string(i)));
    }
    const auto ids = due_ids();
    // The broken row 2 takes none of the fifty places: 1 and 3 to 51 make fifty, and 52 waits for
    // the next call.
    ASSERT_EQ(ids.size(), 50u);
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[1], 3);
    EXPECT_EQ(ids.back(), 51);
    EXPECT_EQ(outbox_count(*db).value(), 52);
}

}  // namespace
}  // namespace velmora::db
