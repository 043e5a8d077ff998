// velmora-api's session on a disk that fills up: a start with no byte free answers that the disk
// is full, and checks whose settling met the full disk are settled once it has space again, so
// that a wait for the queued work ends.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "session.hpp"
#include "velmora/db/foundation/queue.hpp"
#include "velmora/engine/host/engine_status.hpp"
#include "velmora/engine/testing/fake_source.hpp"
#include "velmora/engine/testing/found_app.hpp"
#include "velmora/testing/small_disk.hpp"

namespace velmora::api_tool {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using velmora::testing::SmallDisk;

constexpr std::int64_t kNow = 1'772'359'200;

CommandLine session_line(const fs::path& data, bool workers) {
    CommandLine line;
    line.data = data;
    line.tz = "UTC";
    line.store.kind = Answers::Kind::offline;
    line.service.kind = Answers::Kind::offline;
    line.workers = workers;
    line.now = kNow;
    return line;
}

// The database's log emptied into its file and cut to nothing, so that the next write needs
// space of the disk.
void empty_the_log(const fs::path& db) {
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(handle, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(handle);
}

TEST(DiskFullSessionTest, AStartWithNoByteFreeAnswersDiskFull) {
    SmallDisk disk(2 << 20);
    if (!disk.mounted()) {
        GTEST_SKIP() << disk.skip_reason();
    }
    const fs::path data = disk / "data";
    ASSERT_TRUE(Session::open(session_line(data, false)));
    // With no connection open: the log there but not its shared-memory index, which SQLite
    // makes again from the log, so the next connection has to make that file anew.
    fs::remove(data / "velmora.db-shm");
    std::ofstream(data / "velmora.db-wal", std::ios::app);
    disk.fill();
    auto full = Session::open(session_line(data, false));
    ASSERT_FALSE(full);
    ASSERT_TRUE(full.error().error) << full.error().text;
    EXPECT_EQ(error_object(*full.error().error),
              (json{{"code", "DISK_FULL"},
                    {"message", "The disk is full. Free some space and try again."},
                    {"detail", nullptr},
                    {"retryAt", nullptr}}));
}

// The last check of a run meets the full disk while its answer is stored, and so does the write
// that puts it back in the queue. Once the disk has space again the worker stores that, the check
// runs again, the run ends and the wait for the queued work says the work is done.
TEST(DiskFullSessionTest, TheRunsLastCheckIsSettledOnceThereIsSpaceAndTheWaitEnds) {
    SmallDisk disk(8 << 20);
    if (!disk.mounted()) {
        GTEST_SKIP() << disk.skip_reason();
    }
    const fs::path data = disk / "data";
    auto opened = Session::open(session_line(data, true));
    ASSERT_TRUE(opened) << opened.error().text;
    Session& session = **opened;
    engine::Engine& engine = session.engine();

    // The store, scripted; the disk fills as the last keyword's answer comes.
    auto store = std::make_shared<engine::testing::FakeSource>();
    for (const std::string word : {"pomodoro", "focus timer", "study timer"}) {
        store->searches.add(word + ":us", std::vector{engine::testing::found_app("100", "Focus")});
    }
    bool filled = false;
    store->during_call = [&](const std::string& call) {
        if (call == "search:study timer:us" && !std::exchange(filled, true)) {
            empty_the_log(data / "velmora.db");
            disk.fill();
        }
    };
    // No job has run yet: the workers read the store only for a job they have claimed.
    engine.source = store;
    engine.catch_up_source = store;

    ASSERT_TRUE(
        session.call("product.add", {{"kind", "idea"}, {"name", "Focus"}, {"countries", {"us"}}}));
    ASSERT_TRUE(session.call(
        "keywords.add",
        {{"product", 1}, {"text", "pomodoro, focus timer, study timer"}, {"countries", {"us"}}}));
    // The last check is held up by the full disk: nothing runs until the clock moves.
    EXPECT_EQ(session.wait_until_idle(std::chrono::seconds(60)), Waited::clock);
    ASSERT_TRUE(filled);
    auto status = engine::engine_status(engine);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->progress.running);
    EXPECT_EQ(status->progress.done, 2);
    EXPECT_TRUE(status->disk_full);

    disk.free_filler();
    auto* clock = dynamic_cast<core::ManualClock*>(engine.clock);
    ASSERT_NE(clock, nullptr);
    clock->advance(std::chrono::seconds(30));
    engine::wake_workers(engine);
    EXPECT_EQ(session.wait_until_idle(std::chrono::seconds(60)), Waited::idle);
    status = engine::engine_status(engine);
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->progress.running);
    EXPECT_EQ(status->progress.done, 3);
    EXPECT_FALSE(status->disk_full);
    auto queues = db::queue_by_source(*engine.db);
    ASSERT_TRUE(queues);
    EXPECT_TRUE(queues->empty());
}

}  // namespace
}  // namespace velmora::api_tool
