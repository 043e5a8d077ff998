/*
 * Checks which requests a sync pass makes and when. A pass runs the config, popularity and tickets
 * steps that are due, in that order, then delivers the outbox; a stored time per step decides
 * whether it is due. Most tests run single passes and move the manual clock between them, while
 * the last ones run the looping task itself, with its wait, wake-up and stop.
 */
#include "velmora/engine/service/service_sync.hpp"

#include <gtest/gtest.h>

#include "service/support/service_engine.hpp"
#include "velmora/db/foundation/outbox.hpp"
#include "velmora/db/foundation/settings_table.hpp"
#include "velmora/db/results/popularity.hpp"

namespace velmora::engine {
namespace {

using nlohmann::json;
using testing::ServiceFault;

class ServiceSyncTest : public testing::ServiceEngineTest {};

// The outbox item is queued before the pass but goes out last. Each step that succeeds stores the
// current time as its own.
TEST_F(ServiceSyncTest, AFreshFolderRunsEveryStepThenTheOutbox) {
    ASSERT_TRUE(db::queue_outbox(*engine->db, "pool", json{{"keyword", "a"}}, "pool-1"));
    run_service_sync_pass(*engine);
    EXPECT_EQ(paths(), (std::vector<std::string>{"GET /v1/config", "GET /v1/popularity/us",
                                                 "GET /v1/tickets", "POST /v1/pool/results"}));
    for (const char* key : {"config_at", "popularity_at", "tickets_at"}) {
        EXPECT_EQ(db::read_setting_number(*engine->db, key), kNow) << key;
    }
    // Nothing is due a minute later but the outbox, which is empty.
    fake.clear_log();
    clock.advance(std::chrono::seconds(60));
    run_service_sync_pass(*engine);
    EXPECT_EQ(fake.request_count(), 0u);
}

TEST_F(ServiceSyncTest, AFailedStepIsDueAgainFifteenMinutesLater) {
    fake.inject("/v1/tickets", ServiceFault::hang_up());
    fake.set_popularity("us", json{{"week", "w1"}});
    run_service_sync_pass(*engine);
    // A failure stores a time 900 s in the past instead of now. Tickets are due 1'800 s after the
    // stored time, so the next try falls at kNow - 900 + 1'800 = kNow + 900, and a pass at kNow +
    // 899 still skips it.
    EXPECT_EQ(db::read_setting_number(*engine->db, "tickets_at"), kNow - 900);
    const auto lines = log_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(),
              "info tickets_at: SERVER_UNAVAILABLE: We could not reach Velmora. Your checks go on "
              "as usual.\n");

    fake.clear_log();
    clock.set_now_secs(kNow + 899);
    run_service_sync_pass(*engine);
    EXPECT_TRUE(paths("/v1/tickets").empty());
    clock.set_now_secs(kNow + 900);
    run_service_sync_pass(*engine);
    EXPECT_EQ(paths(), (std::vector<std::string>{"GET /v1/tickets"}));
}

// The pass at kNow + 7'200 learns a week. One hour later nothing is asked, and 21'600 s later
// popularity is due again. Paths are filtered because other steps fall due in the meantime.
TEST_F(ServiceSyncTest, PopularityCadenceFollowsUnknownWeeks) {
    // "us" answers without a week: hourly.
    fake.set_popularity("us", json{{"keywords", json::array()}});
    run_service_sync_pass(*engine);
    fake.clear_log();
    clock.set_now_secs(kNow + 3'600);
    run_service_sync_pass(*engine);
    EXPECT_EQ(paths("/v1/popularity"), (std::vector<std::string>{"GET /v1/popularity/us"}));
    // With a week known everywhere: every six hours.
    fake.set_popularity("us", json{{"week", "w1"}});
    clock.set_now_secs(kNow + 7'200);
    run_service_sync_pass(*engine);
    fake.clear_log();
    clock.set_now_secs(kNow + 7'200 + 3'600);
    run_service_sync_pass(*engine);
    EXPECT_TRUE(paths("/v1/popularity").empty());
    clock.set_now_secs(kNow + 7'200 + 21'600);
    run_service_sync_pass(*engine);
    EXPECT_EQ(paths("/v1/popularity").size(), 1u);
}

TEST_F(ServiceSyncTest, AStoredTimeAheadOfTheClockIsDue) {
    // Left as it is, a time 50'000 s ahead would hold the step back until the clock caught up. The
    // other two steps are marked as just run, so the only request is the config one, which also
    // brings its stored time back to now.
    ASSERT_TRUE(db::write_setting_number(*engine->db, "config_at", kNow + 50'000));
    ASSERT_TRUE(db::write_setting_number(*engine->db, "popularity_at", kNow));
    ASSERT_TRUE(db::write_setting_number(*engine->db, "tickets_at", kNow));
    run_service_sync_pass(*engine);
    EXPECT_EQ(paths(), (std::vector<std::string>{"GET /v1/config"}));
    EXPECT_EQ(db::read_setting_number(*engine->db, "config_at"), kNow);
}

TEST_F(ServiceSyncTest, TheTaskEndsWhenTheEngineStops) {
    engine->stopping = true;
    // The empty token can never ask for a stop, so the engine's flag alone has to end the task
    // before its first pass.
    run_service_sync(engine, {});
    EXPECT_EQ(fake.request_count(), 0u);
}

TEST_F(ServiceSyncTest, AWakeUpEndsTheWaitBetweenPasses) {
    std::stop_source stop;
    fake.set_popularity("us", json{{"week", "w1"}});
    std::jthread task([&] { run_service_sync(engine, stop.get_token()); });
    // The manual clock never moves on its own, so only a wake-up can end the 60 s wait.
    while (engine->sync_wake.waiting() == 0) {
        std::this_thread::yield();
    }
    // The task is waiting, so its first pass is over and the count is stable: three steps and an
    // empty outbox.
    EXPECT_EQ(fake.request_count(), 3u);
    // Queued before the wake-up, so the pass that notify() starts is sure to find it.
    ASSERT_TRUE(db::queue_outbox(*engine->db, "alerts", json{{"channel", "email"}}, "alerts-1-1"));
    engine->sync_wake.notify();
    // An empty outbox is the sign that the item was dealt with; a stop requested earlier could cut
    // the delivery short.
    while (db::outbox_count(*engine->db).value() != 0) {
        std::this_thread::yield();
    }
    stop.request_stop();
    task.join();
    // The item leaves the outbox after the channels are read, with no POST to the alerts path.
    EXPECT_EQ(paths("/v1/alerts"), (std::vector<std::string>{"GET /v1/alerts/channels"}));
}

}  // namespace
}  // namespace velmora::engine
