// Checks on a full disk: told once, no progress promised, and on they go once there is space.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "checks/support/check_engine.hpp"
#include "velmora/db/foundation/queue.hpp"
#include "velmora/engine/checks/jobs.hpp"
#include "velmora/engine/checks/queue_jobs.hpp"
#include "velmora/engine/checks/source_worker.hpp"
#include "velmora/engine/host/engine_status.hpp"
#include "velmora/engine/testing/found_app.hpp"
#include "velmora/testing/small_disk.hpp"

namespace velmora::engine {
namespace {

using stores::JobSource;

class DiskFullTest : public testing::CheckEngineTest {
  protected:
    std::filesystem::path data_folder() const override { return disk.path(); }
    void SetUp() override {
        if (!disk.mounted()) {
            GTEST_SKIP() << disk.skip_reason();
        }
        CheckEngineTest::SetUp();
        app(10, "100", "Notes");
        product(1, "app", "Notes Pro", 10, {"us"});
    }
    // The database's log emptied into its file and cut to nothing, so that the next write
    // needs space the disk does not have.
    void empty_the_log() {
        sqlite3* handle = nullptr;
        ASSERT_EQ(sqlite3_open((disk / "velmora.db").c_str(), &handle), SQLITE_OK);
        EXPECT_EQ(
            sqlite3_exec(handle, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(handle);
    }
    std::vector<nlohmann::json> toasts(const std::vector<nlohmann::json>& events) {
        std::vector<nlohmann::json> out;
        for (const auto& e : events) {
            if (e.value("type", "") == "toast")
                out.push_back(e);
        }
        return out;
    }

    velmora::testing::SmallDisk disk{16u << 20};
};

TEST_F(DiskFullTest, TheUserIsToldOnceTheStatusSaysSoAndTheChecksGoOnOnceThereIsSpace) {
    std::vector<db::NewJob> jobs;
    for (int i = 1; i <= 6; ++i) {
        const std::string word = "keyword " + std::to_string(i);
        track(1, i, word, "us");
        source->searches.add(word + ":us", std::vector{testing::found_app("100", "Notes")});
        jobs.push_back(search_job(i, 1));
    }
    ASSERT_TRUE(queue_jobs(*engine, jobs, db::RunChoice::manual));
    empty_the_log();
    disk.fill();
    take_events();

    for (int turn = 0; turn < 3; ++turn) {
        SCOPED_TRACE(turn);
        EXPECT_EQ(worker_turn(*engine, JobSource::apple_search), 30);
        clock.advance(std::chrono::seconds(30));
    }
    const auto told = toasts(take_events());
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0]["kind"], "error");
    EXPECT_EQ(told[0]["text"], "Checks cannot be saved because the disk is full");
    auto status = engine_status(*engine);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->disk_full);
    EXPECT_EQ(status_json(*status)["diskFull"], true);
    EXPECT_EQ(status->progress.done, 0);

    disk.free_filler();
    for (int turn = 0; turn < 6; ++turn) {
        EXPECT_EQ(worker_turn(*engine, JobSource::apple_search), 0);
        clock.advance(std::chrono::seconds(10));
    }
    status = engine_status(*engine);
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->disk_full);
    EXPECT_EQ(status->progress.done, 6);
    EXPECT_FALSE(status->progress.running);
    EXPECT_TRUE(toasts(take_events()).empty());
}

}  // namespace
}  // namespace velmora::engine
