// Which files a backup's pruning removes: only the older plain backups, never the one just made
// (whatever the clock says), never another file of the folder; and the parts that cut-off
// backups left.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "support/engine_fixture.hpp"
#include "velmora/engine/host/backups.hpp"
#include "velmora/engine/start/daily_work.hpp"

namespace velmora::engine {
namespace {

namespace fs = std::filesystem;
using testing::EngineFixture;

constexpr std::int64_t kMorning = 1'741'068'902;  // 2025-03-04 06:15:02 UTC

void touch(const fs::path& path) {
    std::ofstream(path, std::ios::binary) << "x";
}

void set_modified(const fs::path& path, std::int64_t secs) {
    fs::last_write_time(path, fs::file_time_type::clock::from_sys(
                                  std::chrono::sys_seconds(std::chrono::seconds(secs))));
}

class BackupPruneTest : public EngineFixture {
  protected:
    void SetUp() override {
        engine = open_ok();
        ASSERT_TRUE(engine);
        clock.set_now_secs(kMorning);
    }
    fs::path folder() const { return data_dir() / "backups"; }
    std::size_t plain_count() {
        const auto listed = db::list_backups(folder().string());
        return static_cast<std::size_t>(
            std::count_if(listed.begin(), listed.end(), db::is_plain_backup));
    }
    std::shared_ptr<Engine> engine;
};

TEST_F(BackupPruneTest, WithTheClockSetBackTheBackupJustMadeStaysAndIsAnswered) {
    for (int hour = 0; hour < 15; ++hour) {
        clock.set_now_secs(kMorning + hour * 3600);
        ASSERT_TRUE(make_backup(*engine, ""));
    }
    EXPECT_EQ(plain_count(), 14u);
    // A day back: the new backups are older by name than all the others.
    clock.set_now_secs(kMorning + 15 * 3600 - 86'400);
    auto made = make_backup(*engine, "");
    ASSERT_TRUE(made) << api_error_text(made.error());
    EXPECT_TRUE(fs::exists(*made)) << *made;
    EXPECT_TRUE(db::verify_backup(*made));
    EXPECT_EQ(plain_count(), 14u);

    // The daily one, an hour later, as well.
    clock.advance(std::chrono::hours(1));
    run_daily_maintenance(*engine);
    const std::string daily =
        (fs::canonical(folder()) / backup_file_name(clock.now_secs(), "")).string();
    EXPECT_TRUE(fs::exists(daily)) << daily;
    EXPECT_EQ(plain_count(), 14u);
}

TEST_F(BackupPruneTest, OtherFilesOfTheFolderSurviveEveryPrune) {
    fs::create_directories(folder());
    const std::vector<std::string> others = {
        "Velmora 2025-01-30 100000 before trip.db",  // a backup the user renamed to keep
        "Velmora customer list 2025.db",             // another program's file
        "Velmora 2025-13-01 064512.db",              // no such month
        "Velmora 2025-01-30 100000-.db",
        "Velmora 2025-01-30 100000.db.bak",
        "notes.txt",
    };
    for (const auto& name : others) {
        touch(folder() / name);
        set_modified(folder() / name, 1'700'000'000);  // older than every backup made here
    }
    for (int day = 0; day < 20; ++day) {
        clock.set_now_secs(kMorning + day * 86'400);
        auto made = make_backup(*engine, "");
        ASSERT_TRUE(made) << api_error_text(made.error());
        for (const auto& name : others) {
            EXPECT_TRUE(fs::exists(folder() / name)) << name << " after backup " << day;
        }
    }
    EXPECT_EQ(plain_count(), 14u);
    // The renamed backup is still listed, so it can still be restored.
    const auto listed = db::list_backups(folder().string());
    EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [&](const db::Backup& b) {
        return fs::path(b.path).filename() == others[0];
    }));
}

TEST_F(BackupPruneTest, ABackupRemovesThePartsThatCutOffBackupsLeft) {
    fs::create_directories(folder());
    const std::vector<std::string> left_over = {
        "Velmora 2025-03-01 060000.part",
        "Velmora 2025-03-01 060000.part-journal",
        "Velmora 2025-03-02 060000-3.part",
        "Velmora 2025-03-02 070000 (before restoring).part",
        "Velmora 2025-03-02 070000 (before deleting everything)-1.part-journal",
    };
    const std::vector<std::string> kept = {
        "Velmora 2025-03-01 050000 my copy.part",  // not a name a backup gives its part
        "Velmora notes.part",
        "other.part",
    };
    for (const auto& name : left_over) {
        touch(folder() / name);
        set_modified(folder() / name, 1'700'000'000);
    }
    for (const auto& name : kept) {
        touch(folder() / name);
        set_modified(folder() / name, 1'700'000'000);
    }
    // Being written by another process right now: younger than the backup.
    const fs::path writing = folder() / "Velmora 2025-03-04 061500.part";
    touch(writing);
    set_modified(writing, std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                                  .count() +
                              60);
    auto made = make_backup(*engine, "");
    ASSERT_TRUE(made) << api_error_text(made.error());
    for (const auto& name : left_over) {
        EXPECT_FALSE(fs::exists(folder() / name)) << name;
    }
    for (const auto& name : kept) {
        EXPECT_TRUE(fs::exists(folder() / name)) << name;
    }
    EXPECT_TRUE(fs::exists(writing));
}

}  // namespace
}  // namespace velmora::engine
