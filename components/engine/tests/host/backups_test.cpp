/*
 * Checks backups from making to restoring against an open engine, with the clock set by hand so
 * that file names can be predicted. Copies are made, numbered, listed and pruned; a restore or a
 * deletion is only asked for while the engine is open, through a marker file that the next open
 * carries out. The rescue works without an engine, so the tests drop theirs first to free the data
 * folder. The last tests run the daily maintenance against a failing backup and trim the picture
 * cache on files of set sizes.
 */
#include "velmora/engine/host/backups.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>

#include "support/engine_fixture.hpp"
#include "velmora/db/foundation/open.hpp"
#include "velmora/db/foundation/settings_table.hpp"
#include "velmora/engine/host/engine_status.hpp"
#include "velmora/engine/host/update_settings.hpp"
#include "velmora/engine/start/daily_work.hpp"

namespace velmora::engine {
namespace {

namespace fs = std::filesystem;
using testing::EngineFixture;

constexpr std::int64_t kMorning = 1'741'068'902;  // 2025-03-04 06:15:02 UTC

using velmora::testing::file_text;

// Makes a one-byte file that is no database, enough where only the name counts or something just
// has to be in the way.
void touch(const fs::path& path) {
    std::ofstream out(path, std::ios::binary);
    out << "x";
}

class BackupsTest : public EngineFixture {
  protected:
    // A failed ASSERT here makes GoogleTest skip the test body, so the tests can use the engine
    // without checking it again.
    void SetUp() override {
        engine = open_ok();
        ASSERT_TRUE(engine);
        clock.set_now_secs(kMorning);
    }
    // Sorted because directory_iterator gives no fixed order; callers compare whole lists and take
    // back() as the last name in text order.
    std::vector<std::string> names(const fs::path& folder) {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(folder))
            out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }
    // Holds the data folder's lock while it lives, so a test must reset it before it opens the
    // folder again.
    std::shared_ptr<Engine> engine;
};

TEST_F(BackupsTest, ABackupIsAVerifiedCopyNamedByItsLocalTime) {
    ASSERT_TRUE(db::write_setting_number(*engine->db, "planned_at", 9));
    auto path = make_backup(*engine, "");
    ASSERT_TRUE(path) << api_error_text(path.error());
    EXPECT_EQ(fs::path(*path).filename(), "Velmora 2025-03-04 061502.db");
    EXPECT_TRUE(db::verify_backup(*path));
    // The rescue finds the folder through this note, as it has no engine to ask.
    EXPECT_EQ(file_text(data_dir() / "backup-folder"), (data_dir() / "backups").string());
    EXPECT_EQ(names(data_dir() / "backups"),
              std::vector<std::string>{"Velmora 2025-03-04 061502.db"});
    // The copy holds the data.
    auto conn = db::open_connection(*path, true);
    EXPECT_EQ(*conn->query_one<std::string>("SELECT value FROM settings WHERE key='planned_at'"),
              "9");
}

TEST_F(BackupsTest, TwoBackupsInOneSecondAreBothKeptAndListed) {
    auto first = make_backup(*engine, "");
    auto second = make_backup(*engine, "");
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    // The second copy gets "-1" and still sorts first here, because '-' comes before '.' in text
    // order.
    EXPECT_EQ(names(data_dir() / "backups"),
              (std::vector<std::string>{"Velmora 2025-03-04 061502-1.db",
                                        "Velmora 2025-03-04 061502.db"}));
    const auto listed = db::list_backups((data_dir() / "backups").string());
    ASSERT_EQ(listed.size(), 2u);
    // Both names give the same time, so time alone cannot rank them; still exactly one lies beyond
    // a limit of one.
    EXPECT_EQ(listed[0].at, listed[1].at);
    EXPECT_TRUE(db::plain_backups_beyond(listed, 1).size() == 1u);
}

// The first copy has no number, the others have -1 to -19. The list is newest first, so made[19]
// down to made[6] stay and the six oldest go. The suffix has to be compared as a number: as text,
// -9 would rank above -10.
TEST_F(BackupsTest, TwentyBackupsInOneSecondKeepTheNewestFourteen) {
    std::vector<std::string> made;
    for (int i = 0; i < 20; ++i) {
        auto path = make_backup(*engine, "");
        ASSERT_TRUE(path) << api_error_text(path.error());
        EXPECT_TRUE(fs::exists(*path)) << *path;
        made.push_back(*path);
    }
    const auto listed = db::list_backups((data_dir() / "backups").string());
    ASSERT_EQ(listed.size(), 14u);
    for (std::size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(listed[i].path, made[19 - i]);
    }
    // Pruning frees the unnumbered name at the fifteenth backup, but later copies must not take
    // it, or the newest would be listed as the oldest. The count goes on to -19 instead.
    EXPECT_EQ(fs::path(made.back()).filename(), "Velmora 2025-03-04 061502-19.db");
}

TEST_F(BackupsTest, AnOwnFolderIsCreatedAndNotedAsWritten) {
    const fs::path folder = dir.path() / "new" / "place";
    ASSERT_TRUE(update_settings(*engine, {{"backupFolder", folder.string()}}));
    auto path = make_backup(*engine, "");
    ASSERT_TRUE(path);
    EXPECT_TRUE(fs::exists(folder / "Velmora 2025-03-04 061502.db"));
    EXPECT_EQ(file_text(data_dir() / "backup-folder"), folder.string());
}

// With the new backup there are 21 plain files. The 14 kept are the one of 4 March and those of 8
// to 20 February, so 7 February is the newest to go; two safety backups make it 16.
TEST_F(BackupsTest, PruningKeepsFourteenPlainAndEverySafetyBackup) {
    const fs::path folder = data_dir() / "backups";
    fs::create_directories(folder);
    for (int day = 1; day <= 20; ++day) {
        touch(folder / fmt::format("Velmora 2025-02-{:02} 061502.db", day));
    }
    // These two are the oldest files of all, so pruning by age alone would take them first.
    touch(folder / "Velmora 2025-01-01 000000 (before restoring).db");
    touch(folder / "Velmora 2025-01-02 000000 (before deleting everything).db");
    ASSERT_TRUE(make_backup(*engine, ""));
    const auto left = names(folder);
    EXPECT_EQ(left.size(), 16u);
    EXPECT_EQ(std::count_if(left.begin(), left.end(),
                            [](const std::string& n) { return n.find(" (") != std::string::npos; }),
              2);
    EXPECT_EQ(left.back(), "Velmora 2025-03-04 061502.db");
    EXPECT_EQ(std::find(left.begin(), left.end(), "Velmora 2025-02-07 061502.db"), left.end());
    EXPECT_NE(std::find(left.begin(), left.end(), "Velmora 2025-02-08 061502.db"), left.end());
}

TEST_F(BackupsTest, APartNameThatIsTakenFailsTheBackupAndIsLeftAlone) {
    // A directory at the copy's ".part" name makes VACUUM INTO fail; what is not the backup's
    // own file is never removed.
    const fs::path folder = data_dir() / "backups";
    fs::create_directories(folder / "Velmora 2025-03-04 061502.part" / "inside");
    auto failed = make_backup(*engine, "");
    ASSERT_FALSE(failed);
    EXPECT_TRUE(fs::exists(folder / "Velmora 2025-03-04 061502.part" / "inside"));
    EXPECT_FALSE(fs::exists(folder / "Velmora 2025-03-04 061502.db"));
    // The next second gives the name 061503, whose ".part" is free.
    clock.advance(std::chrono::seconds(1));
    EXPECT_TRUE(make_backup(*engine, ""));
}

TEST_F(BackupsTest, RestoreByFileNameOnly) {
    const fs::path folder = data_dir() / "backups";
    // Made a day earlier, so its date differs from that of the safety backup which the restore
    // request makes at kMorning.
    clock.set_now_secs(kMorning - 86'400);
    auto listed = make_backup(*engine, "");
    ASSERT_TRUE(listed);
    clock.set_now_secs(kMorning);

    // The file names of these paths are "else.db", "..", and twice the empty name; none is a
    // listed backup, and a refusal must leave no marker behind.
    for (const std::string& bad : {std::string("/somewhere/else.db"), folder.string() + "/..",
                                   std::string("/"), std::string("")}) {
        SCOPED_TRACE(bad);
        auto refused = request_restore(*engine, bad);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), not_found_error());
        EXPECT_FALSE(fs::exists(data_dir() / "restore"));
    }
    // A path elsewhere with a listed backup's name selects the listed backup.
    ASSERT_TRUE(request_restore(*engine, "/elsewhere/" + fs::path(*listed).filename().string()));
    EXPECT_EQ(file_text(data_dir() / "restore"), *listed);
    EXPECT_TRUE(fs::exists(folder / "Velmora 2025-03-04 061502 (before restoring).db"));
}

TEST_F(BackupsTest, DeleteAllMakesASafetyBackupThenTheMarker) {
    ASSERT_TRUE(request_delete_all(*engine));
    EXPECT_TRUE(fs::exists(data_dir() / "delete"));
    EXPECT_TRUE(fs::exists(data_dir() / "backups" /
                           "Velmora 2025-03-04 061502 (before deleting everything).db"));
}

TEST_F(BackupsTest, RescueListsBothFoldersAndNeverOverwritesADamagedCopy) {
    auto first = make_backup(*engine, "");
    ASSERT_TRUE(first);
    const fs::path other = dir.path() / "other";
    ASSERT_TRUE(update_settings(*engine, {{"backupFolder", other.string() + "/"}}));
    clock.advance(std::chrono::seconds(5));
    auto second = make_backup(*engine, "");
    ASSERT_TRUE(second);
    // A rescue that restores is refused with DATA_IN_USE while an engine has the folder.
    engine.reset();

    auto list = rescue_backups(data_dir(), std::nullopt, clock);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].path, *second);
    EXPECT_EQ(backups_json(*list)[0]["path"], *second);

    // The own folder named in "backup-folder" is not listed twice.
    std::ofstream(data_dir() / "backup-folder") << (data_dir() / "backups").string() << "//\n";
    EXPECT_EQ(rescue_backups(data_dir(), std::nullopt, clock)->size(), 1u);

    // The trailing slash leaves an empty file name, so this does not count as the listed backup.
    auto missing = rescue_backups(data_dir(), *first + "/", clock);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, "NOT_FOUND");

    // Both calls run at the same clock second, so the second damaged copy needs "-1" to leave the
    // first one whole.
    ASSERT_TRUE(rescue_backups(data_dir(), *first, clock));
    ASSERT_TRUE(rescue_backups(data_dir(), *first, clock));
    const std::string stamp = std::to_string(clock.now_secs());
    EXPECT_TRUE(fs::exists(data_dir() / ("velmora-damaged-" + stamp + ".db")));
    EXPECT_TRUE(fs::exists(data_dir() / ("velmora-damaged-" + stamp + "-1.db")));
}

TEST_F(BackupsTest, TheRescueKeepsTheFileAndALogThatIsNotItsOwnApartBeforeItRestores) {
    // The user copied a backup over the database by hand and left the database's log beside it:
    // read with that log the file is damaged, alone it is whole.
    ASSERT_TRUE(db::write_setting_number(*engine->db, "planned_at", 5));
    auto chosen = make_backup(*engine, "");
    ASSERT_TRUE(chosen) << api_error_text(chosen.error());
    engine.reset();
    {
        // The database's last rows in its log, as a kill leaves it.
        auto c = db::open_connection(db_file().string(), false).value();
        // Without automatic checkpoints the rows stay in the log instead of moving into the
        // database file.
        ASSERT_TRUE(c.execute("PRAGMA wal_autocheckpoint=0"));
        for (int i = 0; i < 200; ++i) {
            ASSERT_TRUE(c.run("INSERT INTO keywords (text, norm) VALUES (?1, ?1)",
                              std::to_string(i) + std::string(300, 'k')));
        }
        // Copied while the connection is open: closing the last one moves the log into the
        // database and deletes it.
        fs::copy_file(db_file().string() + "-wal", dir / "left.wal");
    }
    // The old index of the log must not be used with the files put in place below; SQLite builds a
    // new one.
    fs::remove(db_file().string() + "-shm");
    fs::copy_file(*chosen, db_file(), fs::copy_options::overwrite_existing);
    fs::copy_file(dir / "left.wal", db_file().string() + "-wal",
                  fs::copy_options::overwrite_existing);
    const std::string file = file_text(db_file());
    const std::string log = file_text(db_file().string() + "-wal");

    auto failed = open();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, "DATA_DAMAGED");
    // Compared inside EXPECT_TRUE, so a mismatch does not print a whole binary file.
    EXPECT_TRUE(file_text(db_file()) == file) << "the failed start wrote into the file";
    EXPECT_TRUE(file_text(db_file().string() + "-wal") == log);

    ASSERT_TRUE(rescue_backups(data_dir(), *chosen, clock));
    const fs::path kept = data_dir() / fmt::format("velmora-damaged-{}", clock.now_secs());
    EXPECT_TRUE(file_text(kept.string() + ".db") == file);
    // The kept log ends in ".wal", not ".db-wal", so SQLite does not apply it when the kept
    // database is opened and verified next.
    EXPECT_TRUE(file_text(kept.string() + ".wal") == log);
    EXPECT_TRUE(db::verify_backup(kept.string() + ".db"));
    auto restored = open_ok();
    ASSERT_TRUE(restored);
    EXPECT_EQ(db::read_setting_number(*restored->db, "planned_at"), 5);
}

TEST_F(BackupsTest, TheMaintenanceToastsAFailedBackupAndGoesOn) {
    fs::create_directories(data_dir());
    touch(data_dir() / "backups");  // a file where the folder belongs
    fs::create_directories(data_dir() / "pictures" / "a");
    auto events = subscribe_events(*engine);
    run_daily_maintenance(*engine);
    // Subscribed before the run, so the toast is already waiting here.
    auto got = events.try_receive();
    ASSERT_EQ(got.status, Received<EngineEvent>::Status::value);
    EXPECT_EQ((*got.value)["type"], "toast");
    EXPECT_EQ((*got.value)["kind"], "error");
    EXPECT_EQ((*got.value)["text"], "The daily backup did not work");
    EXPECT_EQ((*got.value)["detail"], "Something went wrong here. Nothing was lost.");
}

TEST_F(BackupsTest, MarkersAreCarriedOutByTheNextOpen) {
    ASSERT_TRUE(db::write_setting_number(*engine->db, "planned_at", 1));
    auto kept = make_backup(*engine, "");
    ASSERT_TRUE(kept);
    ASSERT_TRUE(db::write_setting_number(*engine->db, "planned_at", 2));
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(request_restore(*engine, *kept));
    // The old engine has to go first: in a plain assignment open_ok() would run while the old one
    // still held the lock.
    engine.reset();
    engine = open_ok();
    ASSERT_TRUE(engine);
    EXPECT_EQ(db::read_setting_number(*engine->db, "planned_at"), 1);
    EXPECT_FALSE(fs::exists(data_dir() / "restore"));

    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(request_delete_all(*engine));
    engine.reset();
    engine = open_ok();
    ASSERT_TRUE(engine);
    // The new database is empty, so the setting has no value, not even the restored 1.
    EXPECT_EQ(db::read_setting_number(*engine->db, "planned_at"), std::nullopt);
    EXPECT_FALSE(fs::exists(data_dir() / "delete"));
    // The safety backups stay.
    const auto left = names(data_dir() / "backups");
    // One was made by the restore request, the other by the deletion request.
    EXPECT_EQ(std::count_if(
                  left.begin(), left.end(),
                  [](const std::string& n) { return n.find(" (before ") != std::string::npos; }),
              2);
}

// Only files in subfolders count: 100 + 200 + 200 MiB is exactly the limit of 500, and the loose
// 900 MiB file is neither counted nor removed, though it is the oldest. One byte more starts the
// trimming, which goes down to 450 MiB or less; removing old.png leaves 400 MiB and one byte, so
// mid.png stays.
TEST(PictureTrimTest, TheLimitAndTheOldestFirst) {
    velmora::testing::TempDir dir;
    const fs::path pictures = dir / "pictures";
    fs::create_directories(pictures / "a");
    fs::create_directories(pictures / "b");
    // Sparse files of set sizes and times; one loose file directly in the folder.
    auto make = [&](const fs::path& path, std::uint64_t size, int age) {
        std::ofstream(path).close();
        fs::resize_file(path, size);
        // Set last, because creating and resizing the file change its modification time.
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(age));
    };
    const std::uint64_t mib = 1'048'576;
    make(pictures / "loose.png", 900 * mib, 100);
    make(pictures / "a" / "old.png", 100 * mib, 50);
    make(pictures / "a" / "mid.png", 200 * mib, 40);
    make(pictures / "b" / "new.png", 200 * mib, 1);
    EXPECT_EQ(trim_picture_cache(pictures), 500 * mib);  // exactly the limit: nothing goes
    EXPECT_TRUE(fs::exists(pictures / "a" / "old.png"));
    fs::resize_file(pictures / "b" / "new.png", 200 * mib + 1);
    const auto left = trim_picture_cache(pictures);
    EXPECT_LE(left, 450 * mib);
    EXPECT_FALSE(fs::exists(pictures / "a" / "old.png"));
    EXPECT_TRUE(fs::exists(pictures / "a" / "mid.png"));
    EXPECT_TRUE(fs::exists(pictures / "loose.png"));
}

}  // namespace
}  // namespace velmora::engine
