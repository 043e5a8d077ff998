// A restore asked for at the previous run that cannot be carried out: it is tried once, the
// user's file stays as it was and that start opens it, telling the user why the backup is not in
// place.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "support/engine_fixture.hpp"
#include "velmora/db/foundation/open.hpp"
#include "velmora/db/foundation/schema.hpp"
#include "velmora/db/foundation/settings_table.hpp"
#include "velmora/engine/host/backups.hpp"
#include "velmora/testing/small_disk.hpp"

namespace velmora::engine {
namespace {

namespace fs = std::filesystem;
using testing::EngineFixture;
using velmora::testing::SmallDisk;

class RestoreStartTest : public EngineFixture {
  protected:
    ApiResult<std::shared_ptr<Engine>> open_at(const fs::path& data) {
        return open_engine(data, nullptr, nullptr, nullptr, environment());
    }

    // A database at `data` whose setting "planned_at" is `value`.
    void make_user_data(const fs::path& data, std::int64_t value) {
        auto engine = open_at(data);
        ASSERT_TRUE(engine) << api_error_text(engine.error());
        ASSERT_TRUE(db::write_setting_number(*(*engine)->db, "planned_at", value));
    }

    std::optional<std::int64_t> planned_at(const fs::path& data) {
        auto engine = open_at(data);
        EXPECT_TRUE(engine) << api_error_text(engine.error());
        return engine ? db::read_setting_number(*(*engine)->db, "planned_at") : std::nullopt;
    }

    // A sound backup of about `bytes` bytes.
    fs::path make_backup_file(std::size_t bytes) {
        const fs::path path = dir / "Velmora 2025-01-01 000000.db";
        auto db = db::open_db((dir / "source.db").string()).value();
        EXPECT_TRUE(db::write_transaction(*db, [&](db::WriteTx& w) -> db::DbResult<void> {
            for (std::size_t i = 0; i * 1000 < bytes; ++i) {
                TRY(w.run("INSERT INTO keywords (text, norm) VALUES (?1, ?1)",
                          std::to_string(i) + std::string(1000, 'k')));
            }
            return {};
        }));
        auto reader = db::read_connection(*db);
        EXPECT_TRUE(db::vacuum_into(*reader, path.string()));
        return path;
    }
};

// The start that could not restore opens the user's file and says why, once.
void expect_users_data_and_the_notice(ApiResult<std::shared_ptr<Engine>>& opened,
                                      std::string_view notice) {
    ASSERT_TRUE(opened) << api_error_text(opened.error());
    Engine& engine = **opened;
    EXPECT_EQ(db::read_setting_number(*engine.db, "planned_at"), 5);
    EXPECT_FALSE(fs::exists(engine.data_dir / "restore"));
    EXPECT_EQ(take_start_notice(engine), notice);
    EXPECT_EQ(take_start_notice(engine), std::nullopt);
}

TEST_F(RestoreStartTest, ARestoreThatFailsWithAnIoErrorIsTriedOnceAndLeavesTheUsersFile) {
    make_user_data(data_dir(), 5);
    const fs::path backup = make_backup_file(1000);
    // A folder in the copy's place: the copy cannot be written.
    fs::create_directories(data_dir() / "velmora.restoring" / "inside");
    std::ofstream(data_dir() / "restore", std::ios::binary) << backup.string();
    {
        auto opened = open();
        expect_users_data_and_the_notice(
            opened, "The backup could not be restored. Your data is as it was.");
    }
    EXPECT_TRUE(fs::exists(data_dir() / "velmora.restoring" / "inside"));
    EXPECT_EQ(planned_at(data_dir()), 5);
}

TEST_F(RestoreStartTest, OnAFullDiskTheRestoreIsNotDoneAndTheStartSaysTheDiskWasFull) {
    SmallDisk disk(2 << 20);
    if (!disk.mounted()) {
        GTEST_SKIP() << disk.skip_reason();
    }
    const fs::path data = disk / "data";
    make_user_data(data, 5);
    const fs::path backup = make_backup_file(3 << 20);
    std::ofstream(data / "restore", std::ios::binary) << backup.string();
    {
        auto opened = open_at(data);
        expect_users_data_and_the_notice(opened,
                                         "The backup could not be restored because the disk was "
                                         "full. Your data is as it was.");
    }
    EXPECT_FALSE(fs::exists(data / "velmora.restoring"));
    EXPECT_EQ(planned_at(data), 5);
}

TEST_F(RestoreStartTest, ABackupSpoiledAfterItWasChosenIsNotRestoredAndTheUsersDataOpens) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> spoil;
        std::string_view notice;
    };
    const std::vector<Case> cases = {
        {"truncated", [](const fs::path& b) { fs::resize_file(b, fs::file_size(b) / 2); },
         "The backup could not be restored because it is damaged. Your data is as it was."},
        {"overwritten",
         [](const fs::path& b) { std::ofstream(b, std::ios::binary) << std::string(8192, 'x'); },
         "The backup could not be restored because it is damaged. Your data is as it was."},
        {"deleted", [](const fs::path& b) { fs::remove(b); },
         "The backup could not be restored because it is not there any more. Your data is as "
         "it was."},
        {"replaced by a newer one's",
         [](const fs::path& b) {
             auto c = db::open_connection(b.string(), false);
             ASSERT_TRUE(c && db::set_user_version(*c, db::kSchemaVersion + 1));
         },
         "The backup could not be restored because a newer Velmora made it. Your data is as it "
         "was."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(data_dir());
        fs::path chosen;
        {
            auto opened = open();
            ASSERT_TRUE(opened) << api_error_text(opened.error());
            Engine& engine = **opened;
            ASSERT_TRUE(db::write_setting_number(*engine.db, "planned_at", 3));
            auto made = make_backup(engine, "");
            ASSERT_TRUE(made) << api_error_text(made.error());
            chosen = *made;
            ASSERT_TRUE(db::write_setting_number(*engine.db, "planned_at", 5));
            clock.advance(std::chrono::seconds(1));
            ASSERT_TRUE(request_restore(engine, chosen.string()));
        }
        c.spoil(chosen);
        {
            auto opened = open();
            expect_users_data_and_the_notice(opened, c.notice);
        }
        // Tried once: the next start opens the user's data and says nothing.
        auto again = open();
        ASSERT_TRUE(again) << api_error_text(again.error());
        EXPECT_EQ(db::read_setting_number(*(*again)->db, "planned_at"), 5);
        EXPECT_EQ(take_start_notice(**again), std::nullopt);
    }
}

TEST_F(RestoreStartTest, OnAFullDiskABackupAnswersDiskFullLeavesNoPartAndWorksOnceThereIsSpace) {
    SmallDisk disk(4 << 20);
    if (!disk.mounted()) {
        GTEST_SKIP() << disk.skip_reason();
    }
    const fs::path data = disk / "data";
    auto opened = open_at(data);
    ASSERT_TRUE(opened) << api_error_text(opened.error());
    Engine& engine = **opened;
    ASSERT_TRUE(db::write_transaction(*engine.db, [&](db::WriteTx& w) -> db::DbResult<void> {
        for (int i = 0; i < 50; ++i) {
            TRY(w.run("INSERT INTO keywords (text, norm) VALUES (?1, ?1)",
                      std::to_string(i) + std::string(1000, 'k')));
        }
        return {};
    }));
    clock.set_now_secs(1'741'068'902);
    auto first = make_backup(engine, "");
    ASSERT_TRUE(first) << api_error_text(first.error());
    const auto first_bytes = velmora::testing::file_text(*first);

    disk.fill(64 * 1024);
    clock.advance(std::chrono::hours(1));
    auto failed = make_backup(engine, "");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, api_code::disk_full);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(data / "backups")) {
        names.push_back(e.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{fs::path(*first).filename().string()});
    EXPECT_EQ(velmora::testing::file_text(*first), first_bytes);
    disk.free_filler();
    auto again = make_backup(engine, "");
    ASSERT_TRUE(again) << api_error_text(again.error());
    EXPECT_TRUE(db::verify_backup(*again));
}

}  // namespace
}  // namespace velmora::engine
