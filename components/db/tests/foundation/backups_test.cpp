/*
 * Tests backups on real files in temporary folders: copying and verifying a database, restoring
 * one over the user's file, finishing a restore that was cut off, clearing the copies set aside,
 * and listing and thinning dated backups. Where SQLite has to read a file, make_db creates it and
 * keyword_in reads its keyword back, which tells which database ended up at a path. Elsewhere
 * plain text stands in for the files, and the folder listing shows what was moved or removed.
 * Tests that compare times from file names fix the time zone first.
 */
#include "velmora/db/foundation/backups.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "velmora/db/foundation/open.hpp"
#include "velmora/db/foundation/schema.hpp"
#include "velmora/testing/fixtures.hpp"
#include "velmora/testing/folder_names.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::db {
namespace {

namespace fs = std::filesystem;
using velmora::testing::names_in;
using velmora::testing::read_file;
using velmora::testing::ScopedTimeZone;
using velmora::testing::TempDir;

// Replaces what the file held. The stream is a temporary, so the file is flushed and closed when
// the statement ends and the code under test sees the full text.
void write(const fs::path& path, const std::string& text) {
    std::ofstream(path) << text;
}

// A database at `path` holding one keyword `text`.
// Sets the file's modification time to `secs` since the epoch.
void set_modified(const fs::path& path, std::int64_t secs) {
    // The file clock may count from another epoch than the system clock, hence the conversion.
    fs::last_write_time(path, fs::file_time_type::clock::from_sys(
                                  std::chrono::sys_seconds(std::chrono::seconds(secs))));
}

// The text is pasted into the SQL, so it must not contain a single quote. The database is closed
// on return, which leaves the file free to be copied or replaced.
void make_db(const fs::path& path, const std::string& text) {
    auto db = open_db(path.string()).value();
    ASSERT_TRUE(write_transaction(*db, [&](WriteTx& w) {
        return w.execute("INSERT INTO keywords (text,norm) VALUES ('" + text + "','" + text + "')");
    }));
}

// Opens the file the way the program does, so a result also shows that the file is a usable
// database. Opening can create files beside it; tests that check for such files do so before
// calling this.
std::string keyword_in(const fs::path& path) {
    auto db = open_db(path.string());
    EXPECT_TRUE(db) << db_error_debug(db.error());
    return read_connection(**db)->query_one<std::string>("SELECT text FROM keywords").value();
}

TEST(BackupsTest, VacuumIntoCopiesAndRefusesAnExistingTarget) {
    TempDir dir;
    make_db(dir / "velmora.db", "fit");
    auto db = open_db((dir / "velmora.db").string()).value();
    {
        auto reader = read_connection(*db);
        ASSERT_TRUE(vacuum_into(*reader, (dir / "copy.db").string()));
        // VACUUM INTO does not write over an existing database, so the same target fails the
        // second time, and the checks below show the first copy intact.
        EXPECT_EQ(vacuum_into(*reader, (dir / "copy.db").string()).error().kind, DbErrorKind::sql);
    }
    EXPECT_TRUE(verify_backup((dir / "copy.db").string()));
    EXPECT_EQ(keyword_in(dir / "copy.db"), "fit");
}

TEST(BackupsTest, VerifyBackup) {
    TempDir dir;
    make_db(dir / "good.db", "x");
    // SQLite itself opens an empty file as a new, empty database, so the refusal below has to come
    // from verify_backup.
    std::ofstream(dir / "empty.db").close();
    // Long enough to hold a full SQLite header, but with the wrong content.
    write(dir / "text.db", std::string(5000, 'h'));
    {
        auto w = open_connection((dir / "newer.db").string(), false).value();
        ASSERT_TRUE(upgrade_schema(w, 0));
        // Only the version number is raised; the tables are those of the current schema, so the
        // refusal rests on that number.
        ASSERT_TRUE(set_user_version(w, kSchemaVersion + 1));
    }
    {
        // A backup made before the newest schema step is one this program can open and upgrade.
        auto w = open_connection((dir / "older.db").string(), false).value();
        ASSERT_TRUE(upgrade_schema(w, 0, kSchemaVersion - 1));
    }
    EXPECT_TRUE(verify_backup((dir / "good.db").string()));
    EXPECT_TRUE(verify_backup((dir / "older.db").string()));
    EXPECT_EQ(verify_backup((dir / "empty.db").string()).error().kind, DbErrorKind::damaged);
    EXPECT_EQ(verify_backup((dir / "text.db").string()).error().kind, DbErrorKind::damaged);
    EXPECT_EQ(verify_backup((dir / "newer.db").string()).error().kind, DbErrorKind::too_new);
    // A missing file is reported as an SQL error, not as damage, so the two cases can be told
    // apart.
    EXPECT_EQ(verify_backup((dir / "missing.db").string()).error().kind, DbErrorKind::sql);
}

TEST(BackupsTest, RestorePutsTheBackupInPlaceAndKeepsTheUsersFile) {
    TempDir dir;
    const auto path = dir / "data" / "velmora.db";
    fs::create_directories(path.parent_path());
    make_db(dir / "backup.db", "from backup");
    make_db(path, "live");
    // A stale file of the old database. It must not stay beside the restored one, and the exact
    // listing below proves that it is gone.
    write(path.string() + "-shm", "old shm");
    ASSERT_TRUE(restore_backup((dir / "backup.db").string(), path.string()));
    EXPECT_EQ(names_in(path.parent_path()),
              (std::vector<std::string>{"velmora.before-restore.db", "velmora.db"}));
    // The backup is copied, not moved, and can be used again.
    EXPECT_TRUE(fs::exists(dir / "backup.db"));
    EXPECT_EQ(keyword_in(path), "from backup");
    EXPECT_EQ(keyword_in(dir / "data" / "velmora.before-restore.db"), "live");

    // A second restore keeps the earlier copy and names its own beside it.
    const auto first_copy = read_file(dir / "data" / "velmora.before-restore.db");
    make_db(dir / "other.db", "other");
    ASSERT_TRUE(restore_backup((dir / "other.db").string(), path.string()));
    EXPECT_EQ(read_file(dir / "data" / "velmora.before-restore.db"), first_copy);
    // The database replaced this time is the one the first restore put there, so the numbered copy
    // holds "from backup".
    EXPECT_EQ(keyword_in(dir / "data" / "velmora.before-restore-1.db"), "from backup");
    EXPECT_EQ(keyword_in(path), "other");
}

TEST(BackupsTest, RestoreKeepsTheRowsOfTheUsersLog) {
    TempDir dir;
    const auto path = dir / "velmora.db";
    make_db(dir / "backup.db", "from backup");
    { ASSERT_TRUE(open_db(path.string())); }
    {
        // A file whose last rows are in its log only, as a crash leaves it.
        auto c = open_connection(path.string(), false).value();
        // Without automatic checkpoints the new row stays in the log and does not reach the main
        // file.
        ASSERT_TRUE(
            c.execute("PRAGMA wal_autocheckpoint=0;"
                      "INSERT INTO keywords (text,norm) VALUES ('in the log','x')"));
        // Copied while the connection is open, since closing the last connection would move the
        // log into the main file and delete it.
        fs::copy_file(path, dir / "crashed.db");
        fs::copy_file(path.string() + "-wal", dir / "crashed.db-wal");
    }
    // The closed database and its side files are cleared first, then the crashed pair takes their
    // names. SQLite finds a log by the database's name plus "-wal", so both must be renamed alike.
    fs::remove(path);
    fs::remove(path.string() + "-wal");
    fs::remove(path.string() + "-shm");
    fs::rename(dir / "crashed.db", path);
    fs::rename(dir / "crashed.db-wal", path.string() + "-wal");
    // Makes sure the row really depends on the log; with an empty one the test would prove
    // nothing.
    ASSERT_GT(fs::file_size(path.string() + "-wal"), 0u);
    ASSERT_TRUE(restore_backup((dir / "backup.db").string(), path.string()));
    // The log was folded into the copy, so the copy needs no file beside it. Tested before
    // keyword_in opens the copy, which could create such a file itself.
    EXPECT_FALSE(fs::exists(dir / "velmora.before-restore.db-wal"));
    EXPECT_EQ(keyword_in(dir / "velmora.before-restore.db"), "in the log");
    EXPECT_EQ(keyword_in(path), "from backup");
}

TEST(BackupsTest, RestoreOverADamagedFileKeepsItAndItsLogAsTheyWere) {
    TempDir dir;
    const auto path = dir / "velmora.db";
    make_db(dir / "backup.db", "from backup");
    // SQLite cannot open this file, so its log cannot be folded in; both have to be set aside byte
    // for byte.
    write(path, std::string(5000, 'h'));
    write(path.string() + "-wal", "the log");
    ASSERT_TRUE(restore_backup((dir / "backup.db").string(), path.string()));
    EXPECT_EQ(read_file(dir / "velmora.before-restore.db"), std::string(5000, 'h'));
    EXPECT_EQ(read_file(dir / "velmora.before-restore.db-wal"), "the log");
    // A log left here would belong to the replaced file and sit beside the restored database.
    EXPECT_FALSE(fs::exists(path.string() + "-wal"));
    EXPECT_EQ(keyword_in(path), "from backup");
}

// The leftovers tell how far the restore got. A set-aside log next to a waiting copy means the
// user's database is still in place and needs its log back; without the copy, the rename has
// happened and the log belongs to a file that is gone. A waiting copy alone is kept only if the
// marker asks for it.
TEST(BackupsTest, LeftoversOfRestoresCutOffByEarlierReleases) {
    struct Case {
        const char* name;
        std::vector<std::string> files;  // beside "velmora.db"
        bool marker;
        std::vector<std::string> after;  // sorted
    };
    const std::vector<Case> cases = {
        {"cut off before the rename: the log goes back",
         {"velmora.db-wal.set-aside", "velmora.db-shm.set-aside", "velmora.restoring"},
         false,
         {"velmora.db", "velmora.db-wal"}},
        {"cut off after the rename: the log of the replaced file goes",
         {"velmora.db-wal.set-aside", "velmora.db-shm.set-aside"},
         false,
         {"velmora.db"}},
        {"a copy with no marker asking for it goes", {"velmora.restoring"}, false, {"velmora.db"}},
        {"a copy its marker asks for stays",
         {"velmora.restoring"},
         true,
         {"restore", "velmora.db", "velmora.restoring"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write(dir / "velmora.db", "live");
        for (const auto& f : c.files) {
            // Each file holds its own name, so its content still shows where it came from after a
            // rename.
            write(dir / f, f);
        }
        if (c.marker) {
            write(dir / "restore", "somewhere");
        }
        ASSERT_TRUE(finish_restore((dir / "velmora.db").string(), (dir / "restore").string()));
        EXPECT_EQ(names_in(dir.path()), c.after);
        // In none of these cases may the database itself change.
        EXPECT_EQ(read_file(dir / "velmora.db"), "live");
        if (std::ranges::find(c.after, "velmora.db-wal") != c.after.end()) {
            // Proves that this is the set-aside log put back, not a new file.
            EXPECT_EQ(read_file(dir / "velmora.db-wal"), "velmora.db-wal.set-aside");
        }
    }
}

// Here the user's database had already been moved aside when the restore stopped. It must end up
// under the before-restore name in each case; what becomes of the copy depends on whether a file
// holds the database's name by then.
TEST(BackupsTest, FinishingARestoreCutOffOnceTheUsersFileWentAside) {
    struct Case {
        const char* name;
        std::vector<std::string> files;  // beside the user's set-aside "velmora.db.set-aside"
        std::string database;            // what "velmora.db" holds afterwards
    };
    const std::vector<Case> cases = {
        {"before the copy's rename: the copy takes the place", {"velmora.restoring"}, "copy"},
        {"a new file took the place since: it stays and the copy goes",
         {"velmora.restoring", "velmora.db"},
         "velmora.db"},
        {"after the copy's rename", {"velmora.db"}, "velmora.db"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write(dir / "velmora.db.set-aside", "the user's");
        for (const auto& f : c.files) {
            // The copy gets a text of its own, so that it can be told from a "velmora.db" that was
            // there already.
            write(dir / f, f == "velmora.restoring" ? "copy" : f);
        }
        write(dir / "restore", "the backup");
        ASSERT_TRUE(finish_restore((dir / "velmora.db").string(), (dir / "restore").string()));
        // The marker is done with: the next start does not restore again over the user's file.
        EXPECT_EQ(names_in(dir.path()),
                  (std::vector<std::string>{"velmora.before-restore.db", "velmora.db"}));
        EXPECT_EQ(read_file(dir / "velmora.db"), c.database);
        EXPECT_EQ(read_file(dir / "velmora.before-restore.db"), "the user's");
    }
}

TEST(BackupsTest, DeletingAllDataRemovesTheSafetyCopiesAndNothingElse) {
    TempDir dir;
    // The names to be removed: copies made before an upgrade, before a restore and of damaged
    // files, with their numbered forms, logs and journals.
    const std::set<std::string> copies = {
        "velmora.before-v6.db",
        "velmora.before-v6.db-journal",
        "velmora.before-v6.part",
        "velmora.before-restore.db",
        "velmora.before-restore.db-wal",
        "velmora.before-restore-2.db",
        "velmora-damaged-1700000000.db",
        "velmora-damaged-1700000000.db-shm",
        "velmora-damaged-1700000000.wal",
        "velmora-damaged-1700000000-1.db",
        "velmora-damaged-1700000000-1.wal",
    };
    // Near misses that must stay: a letter where a number belongs, a missing number, a wrong
    // ending or another stem. The database, the lock file and a dated backup stay too.
    const std::set<std::string> others = {
        "velmora.db",
        "velmora.lock",
        "velmora.before-restore-x.db",
        "velmora.before-v6x.db",
        "velmora.before-restore.dbx",
        "velmora-damaged-.db",
        "velmora-damaged-17x.db",
        "velmora-damaged-1700000000-.db",
        "velmora-damaged-1700000000.part",
        "velmoraX.before-v6.db",
        "other.before-v6.db",
        "Velmora 2025-01-01 000000.db",
        "backup-folder",
    };
    // Both groups lie in the same folder, so one call has to tell them apart.
    for (const auto& set : {copies, others}) {
        for (const auto& name : set) {
            write(dir / name, name);
        }
    }
    ASSERT_TRUE(remove_safety_copies((dir / "velmora.db").string()));
    // A std::set iterates in sorted order, so it can be compared with the listing directly.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>(others.begin(), others.end()));
}

TEST(BackupsTest, ADamagedBackupTouchesNothing) {
    TempDir dir;
    write(dir / "backup.db", std::string(5000, 'h'));
    write(dir / "velmora.db", "live");
    write(dir / "velmora.db-wal", "wal");
    write(dir / "velmora.db-shm", "shm");
    // The backup is checked before anything is moved, so the database, its log and its
    // shared-memory file keep their content.
    EXPECT_EQ(
        restore_backup((dir / "backup.db").string(), (dir / "velmora.db").string()).error().kind,
        DbErrorKind::damaged);
    EXPECT_EQ(read_file(dir / "velmora.db"), "live");
    EXPECT_EQ(read_file(dir / "velmora.db-wal"), "wal");
    EXPECT_EQ(read_file(dir / "velmora.db-shm"), "shm");
}

TEST(BackupsTest, AFailedCopyKeepsTheDatabaseAndItsWal) {
    TempDir dir;
    make_db(dir / "backup.db", "from backup");
    write(dir / "velmora.db", "live");
    write(dir / "velmora.db-wal", "wal");
    write(dir / "velmora.db-shm", "shm");
    // A non-empty folder where the copy should go cannot be replaced by it.
    fs::create_directory(dir / "velmora.restoring");
    write(dir / "velmora.restoring" / "inside", "x");
    // The backup itself is good; the failure comes from writing the copy. The user's files are
    // still in place afterwards, which shows that they are not set aside until the copy exists.
    auto r = restore_backup((dir / "backup.db").string(), (dir / "velmora.db").string());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, DbErrorKind::io);
    EXPECT_EQ(read_file(dir / "velmora.db"), "live");
    EXPECT_EQ(read_file(dir / "velmora.db-wal"), "wal");
    EXPECT_EQ(read_file(dir / "velmora.db-shm"), "shm");
    EXPECT_TRUE(fs::exists(dir / "velmora.restoring" / "inside"));
}

TEST(BackupsTest, ListingNewestFirstWithPlainAndSpecialOnes) {
    // The names carry local time, so the zone must be fixed for the expected seconds to hold.
    ScopedTimeZone utc("UTC");
    TempDir dir;
    write(dir / "Velmora 2025-03-01 064512.db", "a");
    write(dir / "Velmora 2025-03-02 064512 (before restoring).db", "bb");
    write(dir / "notes.txt", "n");
    write(dir / "Velmora x.db", "short");
    write(dir / "Velmora 2025-13-01 064512.db", "month 13");
    // The month does not exist, so the time is taken from the file. Without this old date the file
    // would carry the present time and be listed first.
    set_modified(dir / "Velmora 2025-13-01 064512.db", 1'600'000'000);
    const auto list = list_backups(dir.path().string());
    // "notes.txt" and "Velmora x.db" are left out, as neither name has the form of a dated backup.
    ASSERT_EQ(list.size(), 3u);
    // 06:45:12 is 24,312 seconds into the day, and 1,740,873,600 + 24,312 = 1,740,897,912. The
    // last value is the size in bytes, 2 for "bb".
    EXPECT_EQ(list[0], (Backup{(dir / "Velmora 2025-03-02 064512 (before restoring).db").string(),
                               1'740'897'912, 2}));
    EXPECT_EQ(list[1], (Backup{(dir / "Velmora 2025-03-01 064512.db").string(), 1'740'811'512, 1}));
    EXPECT_EQ(list[2].at, 1'600'000'000);
    EXPECT_FALSE(is_plain_backup(list[0]));
    EXPECT_TRUE(is_plain_backup(list[1]));
    // A folder that does not exist gives an empty list, not an error.
    EXPECT_TRUE(list_backups((dir / "missing").string()).empty());
}

// Plain backups are the ones the keep rule may remove, so a name that differs in any way, such as
// one the user has changed, must not count as plain.
TEST(BackupsTest, OnlyNamesOfTheExactFormArePlain) {
    struct Case {
        const char* name;
        bool plain;
    };
    // The 20-digit number exceeds 64 bits and must still be accepted. February 30 is refused like
    // month 13, so the date is checked against the calendar and not just for digits.
    const Case cases[] = {
        {"Velmora 2025-03-01 064512.db", true},
        {"Velmora 2025-03-01 064512-1.db", true},
        {"Velmora 2025-03-01 064512-99999999999999999999.db", true},
        {"Velmora 2025-03-01 064512 (before restoring).db", false},
        {"Velmora 2025-03-01 064512 (before deleting everything)-2.db", false},
        {"Velmora 2026-01-30 100000 before trip.db", false},
        {"Velmora customer list 2025.db", false},
        {"Velmora 2025-13-01 064512.db", false},
        {"Velmora 2025-02-30 064512.db", false},
        {"Velmora 2025-03-01 064512-.db", false},
        {"Velmora 2025-03-01 064512-x1.db", false},
        {"Velmora 2025-03-01 064512.part", false},
        {"Velmora 2025-03-01 064512.tar.db", false},
        {"Velmora 2025-03-01_064512.db", false},
    };
    for (const auto& c : cases) {
        // The folder name contains " (", which must not be mistaken for the suffix of a special
        // backup.
        EXPECT_EQ(is_plain_backup(Backup{std::string("/b (x)/") + c.name, 0, 0}), c.plain)
            << c.name;
    }
    // The number "-3" sits between suffix and extension and belongs to neither.
    const auto parts =
        read_backup_name("Velmora 2025-03-01 064512 (before restoring)-3.part-journal");
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->suffix, " (before restoring)");
    EXPECT_EQ(parts->extension, ".part-journal");
}

// Within one second the higher number is the newer backup, and a name without a number is the
// oldest. Numbers compare by value: as text, "-9" would come before "-11". The time counts first,
// so number 3 of the second before comes last.
TEST(BackupsTest, BackupsOfOneSecondAreListedByTheirNumber) {
    ScopedTimeZone utc("UTC");
    TempDir dir;
    const std::vector<std::string> newest_first{
        "Velmora 2025-03-01 064512-99999999999999999999.db",
        "Velmora 2025-03-01 064512-11.db",
        "Velmora 2025-03-01 064512-10.db",
        "Velmora 2025-03-01 064512-9.db",
        "Velmora 2025-03-01 064512-2.db",
        "Velmora 2025-03-01 064512-1.db",
        "Velmora 2025-03-01 064512.db",
        "Velmora 2025-03-01 064511-3.db",
    };
    // The files are empty and written newest first, so neither size nor writing order can produce
    // the expected result by accident.
    for (const auto& name : newest_first) {
        write(dir / name, "");
    }
    std::vector<std::string> names;
    for (const auto& backup : list_backups(dir.path().string())) {
        names.push_back(fs::path(backup.path).filename().string());
    }
    EXPECT_EQ(names, newest_first);
}

TEST(BackupsTest, LocalTimesAcrossClockChanges) {
    ScopedTimeZone berlin("Europe/Berlin");
    TempDir dir;
    // 2024-03-31 02:30 does not exist; 2024-10-27 02:30 occurs twice (+02:00, then +01:00).
    write(dir / "Velmora 2024-03-31 023000.db", "");
    write(dir / "Velmora 2024-10-27 023000.db", "");
    write(dir / "Velmora 2024-06-01 120000.db", "");
    // A time skipped by the clock change names no moment, so this date is used, as with an
    // impossible month.
    set_modified(dir / "Velmora 2024-03-31 023000.db", 1'500'000'000);
    const auto list = list_backups(dir.path().string());
    ASSERT_EQ(list.size(), 3u);
    // 02:30 at +01:00 is 01:30 UTC; the first 02:30 of that night would be 3,600 seconds less,
    // 1,729,989,000.
    EXPECT_EQ(list[0].at, 1'729'992'600);  // 02:30 +01:00, the later moment
    EXPECT_EQ(list[1].at, 1'717'236'000);  // 12:00 +02:00
    EXPECT_EQ(list[2].at, 1'500'000'000);  // the modification time
}

TEST(BackupsTest, TheKeepRuleRemovesOnlyOldPlainBackups) {
    ScopedTimeZone utc("UTC");
    // A folder whose own name holds " (": its backups are still plain.
    TempDir root;
    const auto dir = root / "Backups (old)";
    fs::create_directory(dir);
    for (int day = 1; day <= 20; ++day) {
        write(dir / fmt::format("Velmora 2025-01-{:02} 060000.db", day), "");
    }
    // Special backups of an early, a middle and a late day: the one of the 2nd is older than most
    // plain ones and must still not be offered for removal.
    for (int day : {2, 9, 25}) {
        write(
            dir / fmt::format("Velmora 2025-01-{:02} 070000 (before deleting everything).db", day),
            "");
    }
    const auto list = list_backups(dir.string());
    ASSERT_EQ(list.size(), 23u);
    const auto beyond = plain_backups_beyond(list);
    // Of 20 plain backups the newest 14 stay, which leaves 6; the three special ones do not count
    // towards the 14.
    ASSERT_EQ(beyond.size(), 6u);
    for (std::size_t i = 0; i < beyond.size(); ++i) {
        // Newest first: i = 0 is the 6th of January and i = 5 the 1st.
        EXPECT_EQ(beyond[i].path,
                  (dir / fmt::format("Velmora 2025-01-{:02} 060000.db", 6 - i)).string());
    }
    BackupPosition pos = list.begin();
    // Returns how many could not be skipped: 25 asked for, 20 plain ones found, 5 left over, with
    // the position at the end.
    EXPECT_EQ(skip_plain_backups(pos, list.end(), 25), 5u);
    EXPECT_EQ(pos, list.end());
    pos = list.begin();
    auto first = next_plain_backup(pos, list.end());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->path, (dir / "Velmora 2025-01-20 060000.db").string());
    // The list starts with the special backup of the 25th, then the plain one of the 20th. The
    // position stops behind the backup returned, so another call goes on from there.
    EXPECT_EQ(pos - list.begin(), 2);  // past the special one of the 25th
}

}  // namespace
}  // namespace velmora::db
