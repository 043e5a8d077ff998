// A backup killed at every step that changes a file of the backup folder: the folder then holds
// the earlier backups and, at most, the new one whole; nothing half written under a backup's name,
// and what the kill left is cleaned by the next backup.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/engine_fixture.hpp"
#include "velmora/db/foundation/backups.hpp"
#include "velmora/db/foundation/open.hpp"
#include "velmora/engine/host/backups.hpp"
#include "velmora/testing/crash_points.hpp"
#include "velmora/testing/folder_names.hpp"

namespace velmora::engine {
namespace {

namespace fs = std::filesystem;
using testing::EngineFixture;
using velmora::testing::ChildRun;
using velmora::testing::names_in;

constexpr std::int64_t kMorning = 1'741'068'902;  // 2025-03-04 06:15:02 UTC

// A backup of the engine on the data folder args[0], at kMorning.
VELMORA_CRASH_CHILD(engine_backup) {
    core::ManualClock clock;
    clock.set_now_secs(kMorning);
    auto engine = testing::open_in_child(args.at(0), clock);
    if (!engine) {
        return 1;
    }
    auto made = make_backup(*engine, "");
    if (!made) {
        std::fprintf(stderr, "%s\n", api_error_text(made.error()).c_str());
        return 1;
    }
    return 0;
}

class BackupCrashTest : public EngineFixture {
  protected:
    void SetUp() override {
        const fs::path data = snapshot / "data";
        {
            auto engine = open_engine(data, nullptr, nullptr, nullptr, environment()).value();
            ASSERT_TRUE(
                db::write_transaction(*engine->db, [](db::WriteTx& w) -> db::DbResult<void> {
                    for (int i = 0; i < 20; ++i) {
                        TRY(w.run("INSERT INTO keywords (text, norm) VALUES (?1, ?1)",
                                  "keyword " + std::to_string(i)));
                    }
                    return {};
                }));
            // Fourteen daily backups before this morning's, so that this one prunes the oldest.
            for (int day = 14; day >= 1; --day) {
                clock.set_now_secs(kMorning - day * 86'400);
                ASSERT_TRUE(make_backup(*engine, ""));
            }
        }
        old_backups = names_in(data / "backups");
        ASSERT_EQ(old_backups.size(), 14u);
    }

    // What the kill left: the earlier backups (the oldest perhaps pruned) and at most the new one,
    // each listed backup whole; then the next backup cleans what the kill left.
    void expect_whole_backups_only() {
        const fs::path folder = data_dir() / "backups";
        for (const db::Backup& b : db::list_backups(folder.string())) {
            EXPECT_TRUE(db::verify_backup(b.path)) << b.path;
        }
        for (std::size_t i = 1; i < old_backups.size(); ++i) {
            EXPECT_TRUE(fs::exists(folder / old_backups[i])) << old_backups[i];
        }
        auto engine = open();
        ASSERT_TRUE(engine) << api_error_text(engine.error());
        EXPECT_EQ(db::read_connection(*(*engine)->db)
                      ->query_one<std::int64_t>("SELECT count(*) FROM keywords")
                      .value(),
                  20);
        clock.set_now_secs(kMorning + 3600);
        auto next = make_backup(**engine, "");
        ASSERT_TRUE(next) << api_error_text(next.error());
        const auto left = names_in(folder);
        EXPECT_EQ(left.size(), 14u);
        for (const auto& name : left) {
            EXPECT_TRUE(db::is_plain_backup(db::Backup{(folder / name).string()})) << name;
        }
        EXPECT_EQ(left.back(), fs::path(*next).filename().string());
    }

    fs::path snapshot = dir / "snapshot";
    std::vector<std::string> old_backups;
};

TEST_F(BackupCrashTest, EveryKillLeavesOnlyWholeBackupsAndTheNextBackupCleansUp) {
    const auto steps = velmora::testing::for_each_kill_point(
        "engine_backup", {data_dir().string()}, {.under = data_dir() / "backups"},
        [&] {
            fs::remove_all(data_dir());
            fs::copy(snapshot / "data", data_dir(), fs::copy_options::recursive);
        },
        [&](const ChildRun& run) {
            SCOPED_TRACE(run.trace());
            expect_whole_backups_only();
        });
    EXPECT_GT(steps, 3u);
}

// A backup reported made outlives a power cut: the copy reaches the disk before it takes its name,
// and the folder holding the name reaches it before the backup is answered.
TEST_F(BackupCrashTest, TheCopyIsSyncedBeforeItsRenameAndTheFolderAfterIt) {
    fs::remove_all(data_dir());
    fs::copy(snapshot / "data", data_dir(), fs::copy_options::recursive);
    const fs::path folder = fs::absolute(data_dir() / "backups").lexically_normal();
    const ChildRun run = velmora::testing::run_crash_child("engine_backup", {data_dir().string()},
                                                           0, {.under = folder});
    ASSERT_EQ(run.exit_code, 0) << run.output;
    const auto rename = std::find_if(run.steps.begin(), run.steps.end(), [](const std::string& s) {
        return s.starts_with("rename ") && s.ends_with(".db");
    });
    ASSERT_NE(rename, run.steps.end()) << ::testing::PrintToString(run.steps);
    const std::string part = rename->substr(7, rename->find(" -> ") - 7);
    EXPECT_NE(std::find(run.steps.begin(), rename, "fsync " + part), rename)
        << ::testing::PrintToString(run.steps);
    EXPECT_NE(std::find(rename, run.steps.end(), "fsync " + folder.string()), run.steps.end())
        << ::testing::PrintToString(run.steps);
}

}  // namespace
}  // namespace velmora::engine
