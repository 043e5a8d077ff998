/*
 * Runs a started engine with its background tasks, opens one with the real store client, and
 * checks where log lines end up. The first test swaps the long-running work for hooks that record
 * their start and then wait on the engine's wake objects until told to stop. Destroying the value
 * returned by start_engine stops the engine and waits for its tasks, so what the hooks recorded is
 * compared after that.
 */
#include "velmora/engine/start/start_engine.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <thread>

#include "host/support/engine_fixture.hpp"
#include "velmora/db/foundation/settings_table.hpp"
#include "velmora/engine/host/engine_status.hpp"
#include "velmora/engine/platform/logging.hpp"
#include "velmora/engine/start/open_engine.hpp"
#include "velmora/stores/http/store_client.hpp"
#include "velmora/stores/read/store_source.hpp"

namespace velmora::engine {
namespace {

using testing::EngineFixture;

class StartEngineTest : public EngineFixture {};

TEST_F(StartEngineTest, SixWorkersTheTickerAndTheSyncRunUntilTheEngineStops) {
    auto engine = open_ok();
    ASSERT_TRUE(engine);
    // Guards "started", to which the six workers add from their own threads.
    std::mutex mutex;
    std::vector<std::string> started;
    EngineHooks hooks;
    hooks.run_source_worker = [&](const std::shared_ptr<Engine>& e, stores::JobSource source,
                                  std::stop_token stop) {
        {
            std::lock_guard lock(mutex);
            started.emplace_back(stores::job_source_name(source));
        }
        // A worker's idle wait: until woken or stopped.
        while (!stop.stop_requested()) {
            // The stop token goes into the wait, so that a stopping engine can end it without the
            // 30 seconds passing.
            e->wake.wait_for(e->wake.arm(), *e->clock, std::chrono::seconds(30), stop);
        }
    };
    // Atomic because the sync task sets it while the test's thread polls it.
    std::atomic<bool> synced{false};
    hooks.run_service_sync = [&](const std::shared_ptr<Engine>& e, std::stop_token stop) {
        synced = true;
        e->sync_wake.wait_for(*e->clock, std::chrono::hours(1), stop);
    };
    // A plain int is enough: it is read after every task has ended.
    int plans = 0;
    hooks.plan_run = [&](Engine&, bool, std::optional<std::int64_t>) {
        ++plans;
        return ApiResult<void>{};
    };
    {
        auto running = start_engine(engine, hooks);
        // The first tick runs at once: with nothing planned before, it writes "planned_at".
        while (!db::read_setting_number(*engine->db, "planned_at"))
            std::this_thread::yield();
        while (!synced)
            std::this_thread::yield();
        // Takes the lock anew on each round, so that workers still starting can add their names in
        // between.
        for (;;) {
            std::lock_guard lock(mutex);
            if (started.size() == 6)
                break;
        }
    }  // stops the engine and waits for every task
    EXPECT_TRUE(engine->stopping);
    // The workers start in no fixed order, so the names are sorted before the comparison.
    std::vector<std::string> sorted = started;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{"apple_feeds", "apple_hints", "apple_page",
                                                "apple_search", "play", "play_search"}));
    // The test's clock is not moved, so the tick at the start remains the only one that plans.
    EXPECT_EQ(plans, 1);
}

TEST_F(StartEngineTest, OpenWithTheStoreClientShareIt) {
    auto opened = open_engine_with_store(data_dir(), environment());
    ASSERT_TRUE(opened) << api_error_text(opened.error());
    auto engine = *opened;
    auto plain = std::dynamic_pointer_cast<stores::StoreSource>(engine->source);
    auto catch_up = std::dynamic_pointer_cast<stores::StoreSource>(engine->catch_up_source);
    ASSERT_TRUE(plain && catch_up);
    EXPECT_FALSE(plain->catch_up());
    EXPECT_TRUE(catch_up->catch_up());
    // Compares addresses: both sources must use the engine's own client, or a speed set on it
    // would not reach them.
    EXPECT_EQ(&plain->client(), engine->store.get());
    EXPECT_EQ(&catch_up->client(), engine->store.get());
    // Source queues at the client's speed.
    engine->store->set_speed(0.5);
    // Half speed halves the rates checked here: 8 a minute becomes 4, and 15 becomes 7.5, which is
    // reported as 8.
    auto queues = source_queues(*engine);
    ASSERT_TRUE(queues);
    EXPECT_EQ((*queues)[4]["perMinute"].get<double>(), 4.0);  // play: 8 a minute
    EXPECT_EQ((*queues)[3]["perMinute"].get<double>(), 8.0);  // apple_hints: 7.5 rounds up
}

TEST(LoggingStartTest, LinesGoToTheDaysFile) {
    velmora::testing::TempDir dir;
    start_logging(dir / "logs");
    log_target("velmora_engine")->warn("step: {}", "text");
    const auto now = std::chrono::system_clock::now();
    // The file's name depends on the day, so it is worked out from the current time in whole
    // seconds.
    const auto file = log_file_for_day(
        dir / "logs",
        std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    // Looks for level, target and message in this order within the line, leaving open what else
    // the line holds.
    EXPECT_NE(line.find("warning velmora_engine: step: text"), std::string::npos)
        << line << " in " << file;
    // A descriptor of 0 or more means that the log file is open.
    EXPECT_GE(log_file_descriptor(), 0);
}

}  // namespace
}  // namespace velmora::engine
