// Checks on a full disk: told once, no progress promised, and on they go once there is space.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <utility>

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

// A job whose settling meets the full disk: the write that puts it back or finishes it fails
// like the rest. The worker keeps that settling, takes no other job, tries it again at each of
// its turns and stores it once there is space again; the run then ends as it should.
struct UnsavedCase {
    const char* name;
    JobSource source;
    std::function<void(testing::FakeSource&)> script;  // the store's answers, in order
    std::int64_t attempts = 0;                         // the attempts the job had spent before
    bool requeued = true;     // stored as back in the queue (else as finished)
    bool counted = false;     // put back with its attempt spent (else given back)
    std::int64_t failed = 0;  // the run's failed count at its end
};

void PrintTo(const UnsavedCase& c, std::ostream* out) {
    *out << c.name;
}

class UnsavedSettleTest : public DiskFullTest, public ::testing::WithParamInterface<UnsavedCase> {};

TEST_P(UnsavedSettleTest, IsStoredOnceThereIsSpaceAndTheRunEnds) {
    const UnsavedCase& c = GetParam();
    track(1, 1, "keyword 1", "us");
    c.script(*source);
    const db::NewJob job =
        c.source == JobSource::apple_page ? page_job("100", "us", 1) : search_job(1, 1);
    ASSERT_TRUE(queue_jobs(*engine, {job}, db::RunChoice::manual));
    exec(fmt::format("UPDATE jobs SET attempts={}", c.attempts));
    bool filled = false;
    // The disk fills while the store answers: after the claim, before anything is stored.
    source->during_call = [&](const std::string&) {
        if (!std::exchange(filled, true)) {
            empty_the_log();
            disk.fill();
        }
    };
    take_events();

    for (int turn = 0; turn < 3; ++turn) {
        SCOPED_TRACE(turn);
        EXPECT_EQ(worker_turn(*engine, c.source), 30);
        EXPECT_EQ(value<std::string>("SELECT state FROM jobs"), "running");
        clock.advance(std::chrono::seconds(30));
    }
    ASSERT_TRUE(filled);
    EXPECT_EQ(toasts(take_events()).size(), 1u);

    disk.free_filler();
    EXPECT_EQ(worker_turn(*engine, c.source), 0);
    if (c.requeued) {
        EXPECT_EQ(value<std::string>("SELECT state FROM jobs"), "queued");
        EXPECT_EQ(value<std::int64_t>("SELECT attempts FROM jobs"), c.attempts + c.counted);
        // Due again: the next turns run it to its end.
        for (int turn = 0; turn < 8 && count("jobs") > 0; ++turn) {
            clock.advance(std::chrono::seconds(120));
            (void)worker_turn(*engine, c.source);
        }
    }
    EXPECT_EQ(count("jobs"), 0);
    const auto status = engine_status(*engine);
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->progress.running);
    EXPECT_EQ(status->progress.failed, c.failed);
    EXPECT_FALSE(status->disk_full);
    const auto sent = types(take_events());
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "finished"), 1)
        << ::testing::PrintToString(sent);
}

INSTANTIATE_TEST_SUITE_P(
    DiskFullTest, UnsavedSettleTest,
    ::testing::Values(
        UnsavedCase{"AnAnswerThatCouldNotBeStored", JobSource::apple_search,
                    [](testing::FakeSource& s) {
                        s.searches.add("keyword 1:us",
                                       std::vector{testing::found_app("100", "Notes")});
                    }},
        UnsavedCase{
            "ABackOff", JobSource::apple_search,
            [](testing::FakeSource& s) {
                s.searches.add("keyword 1:us", std::unexpected(stores::StoreError::timeout()));
                s.searches.add("keyword 1:us", std::vector{testing::found_app("100", "Notes")});
            },
            0, true, true},
        UnsavedCase{"AGivenUpSearch", JobSource::apple_search,
                    [](testing::FakeSource& s) {
                        s.searches.add("keyword 1:us",
                                       std::unexpected(stores::StoreError::timeout()));
                    },
                    4, false, false, 1},
        UnsavedCase{"AFinishedPage", JobSource::apple_page,
                    [](testing::FakeSource& s) {
                        s.pages.add("100:us", std::unexpected(stores::StoreError::not_found()));
                    },
                    0, false}),
    [](const ::testing::TestParamInfo<UnsavedCase>& info) { return info.param.name; });

}  // namespace
}  // namespace velmora::engine
