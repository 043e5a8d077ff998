/*
 * Opens database files in many states through open_db and checks both its answer and what is left
 * on disk. The helpers build older files with open_connection and upgrade_schema directly, so the
 * open_db under test is the first to bring them to version 7 and has to make the safety copy
 * itself. Where a file's bytes are compared or overwritten, its own connections are closed first,
 * because an open one can hold changes the file does not have yet.
 */
#include "velmora/db/foundation/open.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "velmora/db/foundation/backups.hpp"
#include "velmora/db/foundation/schema.hpp"
#include "velmora/testing/fixtures.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::db {
namespace {

namespace fs = std::filesystem;
using velmora::testing::read_file;
using velmora::testing::TempDir;

// A file brought to `version` by the earlier steps, with a few rows that later steps copy: the
// latest answer's own check is on day 0, before a check of another answer on day 1.
void make_file_at(const fs::path& path, std::int64_t version) {
    // An ASSERT_ in this helper returns only from the helper: the calling test goes on, already
    // marked as failed.
    auto w = open_connection(path.string(), false);
    ASSERT_TRUE(w);
    ASSERT_TRUE(upgrade_schema(*w, 0, version));
    // The times are chosen for their UTC days: 172800 is 2 * 86400, so day 2; 259300 is 3 * 86400
    // + 100, so day 3; 1000 is still day 0.
    ASSERT_TRUE(w->execute(
        "INSERT INTO keywords (id,text,norm) VALUES (1,'Fit','fit');"
        "INSERT INTO queries (id,keyword_id,country,platform) VALUES (1,1,'us','iphone');"
        "INSERT INTO latest (query_id,at,total,apps,top) VALUES (1,1000,3,x'010203','[]');"
        "INSERT INTO checks VALUES (1,0,3,NULL,1,x'010203'),(1,1,3,NULL,1,x'0302');"
        "INSERT INTO charts VALUES ('us','free','all',172800,'[1]',NULL);"
        "INSERT INTO suggestions VALUES ('us','fi',259300,'[\"fit\"]');"));
}

// Reads the version over a plain connection, because open_db would upgrade an older file and hide
// the version it had.
std::int64_t version_of(const fs::path& path) {
    auto c = open_connection(path.string(), true);
    EXPECT_TRUE(c);
    return user_version(*c).value();
}

TEST(OpenTest, OlderFilesReachTheCurrentVersionWithTheirDataAndOneSafetyCopy) {
    for (std::int64_t from = 1; from <= 6; ++from) {
        SCOPED_TRACE(from);
        TempDir dir;
        const auto path = dir / "velmora.db";
        make_file_at(path, from);
        auto db = open_db(path.string());
        ASSERT_TRUE(db) << db_error_debug(db.error());
        auto r = read_connection(**db);
        EXPECT_EQ(user_version(*r).value(), 7);
        EXPECT_EQ(r->query_one<std::string>("SELECT text FROM keywords").value(), "Fit");
        // With `from` at 2 or more the chart row was put in after step 2 had run, so nothing
        // copied it. The two conditions below follow the same rule for steps 3 and 6.
        if (from < 2) {
            // Copied by step 2 with the UTC day of `at`.
            EXPECT_EQ(r->query_one<std::int64_t>("SELECT day FROM chart_days").value(), 2);
        }
        if (from < 3) {
            EXPECT_EQ(r->query_one<Blob>("SELECT apps FROM result_lists WHERE at=1000").value(),
                      (Blob{1, 2, 3}));
        }
        if (from < 6) {
            EXPECT_EQ(r->query_one<std::int64_t>("SELECT day FROM suggest_days").value(), 3);
        }
        // The day of the latest answer's own check, not the newest check's.
        EXPECT_EQ(r->query_one<std::int64_t>("SELECT day FROM latest").value(), 0);
        const auto copy = dir / "velmora.before-v7.db";
        ASSERT_TRUE(fs::exists(copy));
        // The copy must still be at the old version, which shows it was taken before the first
        // step and not between two steps.
        EXPECT_EQ(version_of(copy), from);
        int copies = 0;
        // The comparison adds 0 or 1 for each name. A copy per step, or a .part file left behind,
        // would bring the sum above 1.
        for (const auto& e : fs::directory_iterator(dir.path())) {
            copies += e.path().filename().string().find("before-v") != std::string::npos;
        }
        EXPECT_EQ(copies, 1);
    }
}

TEST(OpenTest, ANewFileGetsEveryStepAndNoCopy) {
    TempDir dir;
    auto db = open_db((dir / "velmora.db").string());
    ASSERT_TRUE(db);
    auto r = read_connection(**db);
    EXPECT_EQ(user_version(*r).value(), 7);
    EXPECT_EQ(r->query_one<std::string>("PRAGMA journal_mode").value(), "wal");
    EXPECT_FALSE(fs::exists(dir / "velmora.before-v7.db"));
    // The directory is made canonical for the comparison because the temporary directory may
    // itself be reached through a symlink.
    EXPECT_EQ((*db)->path(), (fs::canonical(dir.path()) / "velmora.db").string());
    EXPECT_GT(database_size(**db), 0u);
    // In SQLite, synchronous 1 is NORMAL. The setting belongs to a connection and is not stored in
    // the file, so it has to be read on the writer itself.
    EXPECT_TRUE((*db)->lock_writer()->query_one<std::int64_t>("PRAGMA synchronous").value() == 1);
}

// A commit hook for SQLite: `counter` is the int given when the hook was set. The 0 lets the
// commit go on; any other value would turn it into a rollback.
int count_commit(void* counter) {
    ++*static_cast<int*>(counter);
    return 0;
}

TEST(OpenTest, EachStepCommitsOnItsOwnAndAFailedStepKeepsTheVersionBefore) {
    TempDir dir;
    const auto path = dir / "v.db";
    make_file_at(path, 2);
    auto w = open_connection(path.string(), false);
    ASSERT_TRUE(w);
    // A table in the way of step 4: step 3 commits, step 4 fails and is rolled back.
    ASSERT_TRUE(w->execute("CREATE TABLE play_lists (x)"));
    int commits = 0;
    // Set only after the blocking table is made, as that statement commits too and would be
    // counted.
    sqlite3_commit_hook(w->handle(), count_commit, &commits);
    auto r = upgrade_schema(*w, 2);
    ASSERT_FALSE(r);
    // From version 2 only step 3 got through, so one commit and version 3. The checks after it
    // show that the failed step left neither an open transaction nor a table of its own.
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(user_version(*w).value(), 3);
    EXPECT_TRUE(w->autocommit());
    EXPECT_FALSE(
        w->query_optional<std::string>("SELECT name FROM sqlite_schema WHERE name='play_failures'")
            .value());
    ASSERT_TRUE(w->execute("DROP TABLE play_lists"));
    // The DROP TABLE above went through the hook as well, so the count starts again; steps 4, 5, 6
    // and 7 then make the four commits expected.
    commits = 0;
    ASSERT_TRUE(upgrade_schema(*w, 3));
    EXPECT_EQ(commits, 4);
    EXPECT_EQ(user_version(*w).value(), 7);
}

TEST(OpenTest, AnEarlierSafetyCopyIsKeptAndTheUpgradeGoesOn) {
    TempDir dir;
    const auto path = dir / "velmora.db";
    // The earlier copy is a sound database at version 2 while the file to upgrade is at 4, so a
    // copy made again would differ from the bytes kept here.
    make_file_at(dir / "velmora.before-v7.db", 2);
    const auto old_copy = read_file(dir / "velmora.before-v7.db");
    make_file_at(path, 4);
    auto db = open_db(path.string());
    ASSERT_TRUE(db) << db_error_debug(db.error());
    EXPECT_EQ(user_version(*read_connection(**db)).value(), 7);
    EXPECT_EQ(read_file(dir / "velmora.before-v7.db"), old_copy);
}

// A copy of the database at `from` as it is halfway through a transaction that spilled pages
// into the file: the copy's rollback journal is hot, and rolling it back leaves an empty file.
void copy_mid_transaction(const fs::path& from, const fs::path& to) {
    // A cache of two pages cannot hold 2000 new rows, so SQLite has to write changed pages to the
    // file before the commit. The old content of those pages is then only in the rollback journal.
    auto w = open_connection(from.string(), false);
    ASSERT_TRUE(w);
    ASSERT_TRUE(
        w->execute("PRAGMA cache_size=2; BEGIN;"
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                   "WHERE i < 2000) INSERT INTO keywords (text, norm) "
                   "SELECT 'spilled ' || i, 'spilled ' || i FROM n"));
    ASSERT_TRUE(fs::exists(from.string() + "-journal"));
    // File and journal must be copied before the ROLLBACK below, which restores the source and
    // ends its journal.
    fs::copy_file(from, to);
    fs::copy_file(from.string() + "-journal", to.string() + "-journal");
    ASSERT_TRUE(w->execute("ROLLBACK"));
}

TEST(OpenTest, AnEarlierSafetyCopyThatFailsItsCheckIsMadeAgainBeforeTheUpgrade) {
    // One way for a safety copy to be bad: `make` writes it at the path it is given, and `name`
    // marks the case in a failure message.
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
    };
    const std::vector<Case> cases = {
        {"cut off with a hot journal",
         [](const fs::path& copy) {
             const auto spilled = copy.parent_path() / "spilled.db";
             make_file_at(spilled, 2);
             copy_mid_transaction(spilled, copy);
         }},
        {"not a database", [](const fs::path& copy) { std::ofstream(copy) << "half a copy"; }},
        {"empty", [](const fs::path& copy) { std::ofstream(copy).close(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto path = dir / "velmora.db";
        const auto copy = dir / "velmora.before-v7.db";
        // The database is at version 3 and the cut-off copy comes from a file at version 2, so
        // finding version 3 in the copy afterwards proves it was made anew.
        make_file_at(path, 3);
        c.make(copy);
        // Without this the case would prove nothing: a copy that passed its check would rightly be
        // kept.
        ASSERT_FALSE(verify_backup(copy.string()));
        {
            auto db = open_db(path.string());
            ASSERT_TRUE(db) << db_error_debug(db.error());
        }
        // The copy is the file as it was, version 3 with its rows, and nothing of the old one is
        // left beside it.
        ASSERT_TRUE(verify_backup(copy.string()));
        EXPECT_EQ(version_of(copy), 3);
        {
            auto c3 = open_connection(copy.string(), true);
            EXPECT_EQ(c3->query_one<std::string>("SELECT text FROM keywords").value(), "Fit");
        }
        // A journal of the old copy left here could be taken for the new copy's own, and rolled
        // back into it at the next open.
        EXPECT_FALSE(fs::exists(copy.string() + "-journal"));
        EXPECT_FALSE(fs::exists(dir / "velmora.before-v7.part"));
    }
}

// Version 8 is one past the newest known and -1 is below any step; both must give the same error
// kind. The byte comparison also catches a switch to log mode, which would change the file's
// header.
TEST(OpenTest, NewerOrNegativeVersionsAreTooNewAndLeaveTheFileAlone) {
    for (std::int64_t version : {8, -1}) {
        TempDir dir;
        const auto path = dir / "velmora.db";
        {
            auto w = open_connection(path.string(), false);
            ASSERT_TRUE(w);
            ASSERT_TRUE(w->execute("CREATE TABLE future (x); INSERT INTO future VALUES (1)"));
            ASSERT_TRUE(set_user_version(*w, version));
        }
        const auto before = read_file(path);
        auto db = open_db(path.string());
        ASSERT_FALSE(db);
        EXPECT_EQ(db.error().kind, DbErrorKind::too_new) << version;
        EXPECT_EQ(read_file(path), before);
        EXPECT_FALSE(fs::exists(dir / "velmora.before-v7.db"));
        EXPECT_FALSE(fs::exists(dir / "velmora.db-wal"));
    }
}

TEST(OpenTest, DamagedFiles) {
    TempDir dir;
    {
        // Not a database at all.
        std::ofstream(dir / "garbage.db") << std::string(8192, 'x');
        auto db = open_db((dir / "garbage.db").string());
        ASSERT_FALSE(db);
        EXPECT_EQ(db.error().kind, DbErrorKind::damaged);
    }
    {
        // A real database with a page overwritten: the quick check finds it.
        const auto path = dir / "broken.db";
        {
            // This connection has to close before the file is measured and overwritten, so that it
            // cannot write over the damage.
            auto w = open_connection(path.string(), false);
            ASSERT_TRUE(w);
            ASSERT_TRUE(upgrade_schema(*w, 0));
            for (int i = 0; i < 200; ++i) {
                ASSERT_TRUE(w->run("INSERT INTO keywords (text,norm) VALUES (?1,?1)",
                                   "keyword number " + std::to_string(i)));
            }
        }
        const auto size = fs::file_size(path);
        // Opening for both reading and writing keeps the content; `out` alone would cut the file
        // to nothing.
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        // The start of the last 4096 bytes. The header on the first page stays whole, so the file
        // still looks like a database and the damage has to be found further in.
        const auto page = static_cast<std::streamoff>(size) - 4096;
        f.seekp(page);
        f << std::string(4096, '\x5a');
        // Closing flushes the stream; open_db could otherwise read the page as it was.
        f.close();
        auto db = open_db(path.string());
        ASSERT_FALSE(db);
        EXPECT_EQ(db.error().kind, DbErrorKind::damaged);
    }
}

// The user's file with `rows` keywords, the last of them only in its log (left as a kill leaves
// it: the log not folded in).
void make_file_with_log(const fs::path& path, int rows) {
    { ASSERT_TRUE(open_db(path.string())); }
    auto c = open_connection(path.string(), false);
    ASSERT_TRUE(c);
    // Turns off the automatic checkpoint, so the inserted rows stay in the log however long it
    // grows.
    ASSERT_TRUE(c->execute("PRAGMA wal_autocheckpoint=0"));
    for (int i = 0; i < rows; ++i) {
        ASSERT_TRUE(c->run("INSERT INTO keywords (text,norm) VALUES (?1,?1)",
                           "keyword number " + std::to_string(i) + std::string(300, 'k')));
    }
    // Copied while the connection is open: the log stays as the program left it.
    fs::copy_file(path, path.string() + ".file");
    // Closing the last connection normally folds the log into the file and deletes it, so this has
    // to happen before `c` goes out of scope.
    fs::copy_file(path.string() + "-wal", path.string() + ".log");
}

TEST(OpenTest, AFileWhoseCheckFailsOnALogNotItsOwnIsLeftAsItWasWithItsLog) {
    // A backup copied over the database by hand, the old database's log left beside it: read
    // with that log the file is damaged, alone it is whole.
    TempDir dir;
    const auto old_db = dir / "old.db";
    make_file_with_log(old_db, 200);
    const auto backup = dir / "backup.db";
    make_file_at(backup, 6);
    const auto path = dir / "velmora.db";
    fs::copy_file(backup, path);
    // SQLite checks a log by the salts and checksums inside it, not against the database beside
    // it, so this foreign log is read as if it belonged here.
    fs::copy_file(old_db.string() + ".log", path.string() + "-wal");
    const auto file = read_file(path);
    const auto log = read_file(path.string() + "-wal");

    auto db = open_db(path.string());
    ASSERT_FALSE(db);
    EXPECT_EQ(db.error().kind, DbErrorKind::damaged);
    // Compared inside EXPECT_TRUE so that a failure prints the short message and not both files.
    EXPECT_TRUE(read_file(path) == file) << "the file was written";
    ASSERT_TRUE(fs::exists(path.string() + "-wal"));
    EXPECT_TRUE(read_file(path.string() + "-wal") == log) << "the log was written";
    // The file alone is the backup it was.
    fs::remove(path.string() + "-wal");
    // The -shm file is the index of the log just removed and goes with it. fs::remove gives no
    // error when there is none.
    fs::remove(path.string() + "-shm");
    EXPECT_TRUE(verify_backup(path.string()));
}

TEST(OpenTest, ASymlinkedFileIsRefused) {
    TempDir dir;
    { ASSERT_TRUE(open_db((dir / "real.db").string())); }
    // The target was opened without trouble just above, so the refusal can only come from the
    // link.
    fs::create_symlink(dir / "real.db", dir / "velmora.db");
    auto db = open_db((dir / "velmora.db").string());
    ASSERT_FALSE(db);
    EXPECT_EQ(db.error().kind, DbErrorKind::sql);
}

TEST(OpenTest, WhenTheIntegrityCheckIsDue) {
    TempDir dir;
    const auto path = (dir / "v.db").string();
    EXPECT_FALSE(integrity_check_due(path));  // missing
    std::ofstream(path).close();
    EXPECT_FALSE(integrity_check_due(path));  // empty
    fs::resize_file(path, 4096);
    EXPECT_TRUE(integrity_check_due(path));
    fs::resize_file(path, 100u << 20);  // 100 MiB (sparse)
    EXPECT_FALSE(integrity_check_due(path));
    std::ofstream(path + "-wal").close();
    EXPECT_FALSE(integrity_check_due(path));
    // A log with something in it makes even the 100 MiB file due; the empty log just before did
    // not.
    fs::resize_file(path + "-wal", 32);
    EXPECT_TRUE(integrity_check_due(path));
}

TEST(OpenTest, TheWriterKeepsNoPagesOfTheOpensReadsCached) {
    TempDir dir;
    const auto path = dir / "velmora.db";
    {
        auto db = open_db(path.string());
        ASSERT_TRUE(db);
        auto guard = (*db)->lock_writer();
        ASSERT_TRUE(guard->execute(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
            "INSERT INTO keywords (text, norm) SELECT 'keyword number ' || i, "
            "'keyword number ' || i FROM n"));
    }
    // The reopen below must run the integrity check, or a small cache would show nothing.
    ASSERT_TRUE(integrity_check_due(path.string()));
    const auto file_bytes = fs::file_size(path);
    ASSERT_GT(file_bytes, 1'000'000u);
    auto db = open_db(path.string());
    ASSERT_TRUE(db);
    auto guard = (*db)->lock_writer();
    int used = 0, high = 0;
    // Asks for the bytes this one connection's page cache holds now. For a file of 2,000,000 bytes
    // the limit below is 200,000.
    ASSERT_EQ(sqlite3_db_status(guard->handle(), SQLITE_DBSTATUS_CACHE_USED, &used, &high, 0),
              SQLITE_OK);
    // The integrity check read every page; none of them stays in the writer's cache.
    EXPECT_LT(static_cast<std::size_t>(used), file_bytes / 10) << used << " of " << file_bytes;
}

}  // namespace
}  // namespace velmora::db
