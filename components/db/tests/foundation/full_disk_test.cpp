// The database and its safety copy on a disk that fills up: a clear error, nothing half written,
// and everything working again once there is space.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "velmora/db/foundation/backups.hpp"
#include "velmora/db/foundation/open.hpp"
#include "velmora/db/foundation/schema.hpp"
#include "velmora/testing/small_disk.hpp"

namespace velmora::db {
namespace {

namespace fs = std::filesystem;
using velmora::testing::SmallDisk;

// Writes a batch of 50 keywords of about 1 KB each, numbered from `first`.
DbResult<void> write_batch(Db& db, int first) {
    return write_transaction(db, [&](WriteTx& w) -> DbResult<void> {
        for (int i = first; i < first + 50; ++i) {
            TRY(w.run("INSERT INTO keywords (id, text, norm) VALUES (?1, ?2, ?2)", i,
                      "keyword " + std::to_string(i) + std::string(1000, 'k')));
        }
        return {};
    });
}

std::int64_t keywords_in(Db& db) {
    return read_connection(db)->query_one<std::int64_t>("SELECT count(*) FROM keywords").value();
}

TEST(DbFullDiskTest, WritesAnswerDiskFullWithNoHalfBatchAndGoOnOnceThereIsSpace) {
    SmallDisk disk(3 << 20);
    if (!disk.mounted()) {
        GTEST_SKIP() << disk.skip_reason();
    }
    // Room that is given back later.
    { std::ofstream(disk / "room") << std::string(512 * 1024, 'r'); }
    const auto path = disk / "velmora.db";
    auto db = open_db(path.string());
    ASSERT_TRUE(db) << db_error_debug(db.error());
    int committed = 0;
    DbResult<void> last;
    for (int batch = 0; batch < 200; ++batch) {
        last = write_batch(**db, batch * 50);
        if (!last) {
            break;
        }
        ++committed;
    }
    ASSERT_FALSE(last) << "the disk never filled";
    EXPECT_TRUE(last.error().is_disk_full()) << db_error_debug(last.error());
    EXPECT_GT(committed, 0);
    EXPECT_EQ(keywords_in(**db), committed * 50);

    fs::remove(disk / "room");
    ASSERT_TRUE(write_batch(**db, committed * 50));
    EXPECT_EQ(keywords_in(**db), (committed + 1) * 50);
    db->reset();
    auto again = open_db(path.string());
    ASSERT_TRUE(again) << db_error_debug(again.error());
    EXPECT_EQ(keywords_in(**again), (committed + 1) * 50);
}

TEST(DbFullDiskTest, AnUpgradeWithNoRoomForItsSafetyCopyStopsBeforeItsFirstStep) {
    SmallDisk disk(2 << 20);
    if (!disk.mounted()) {
        GTEST_SKIP() << disk.skip_reason();
    }
    const auto path = disk / "velmora.db";
    {
        auto w = open_connection(path.string(), false);
        ASSERT_TRUE(w);
        ASSERT_TRUE(upgrade_schema(*w, 0, 2));
        ASSERT_TRUE(w->execute(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
            "INSERT INTO keywords (id, text, norm) SELECT i, 'keyword ' || i || printf('%.1000c', "
            "'k'), 'keyword ' || i FROM n"));
    }
    ASSERT_GT(fs::file_size(path), 400'000u);
    disk.fill(128 * 1024);
    {
        auto db = open_db(path.string());
        ASSERT_FALSE(db);
        EXPECT_TRUE(db.error().is_disk_full()) << db_error_debug(db.error());
    }
    EXPECT_FALSE(fs::exists(disk / "velmora.before-v7.part"));
    EXPECT_FALSE(fs::exists(disk / "velmora.before-v7.part-journal"));
    EXPECT_FALSE(fs::exists(disk / "velmora.before-v7.db"));
    {
        auto c = open_connection(path.string(), true);
        ASSERT_TRUE(c);
        EXPECT_EQ(user_version(*c).value(), 2);
    }

    disk.free_filler();
    {
        auto db = open_db(path.string());
        ASSERT_TRUE(db) << db_error_debug(db.error());
        EXPECT_EQ(keywords_in(**db), 400);
    }
    const auto copy = disk / "velmora.before-v7.db";
    ASSERT_TRUE(verify_backup(copy.string()));
    auto c = open_connection(copy.string(), true);
    EXPECT_EQ(user_version(*c).value(), 2);
    EXPECT_EQ(c->query_one<std::int64_t>("SELECT count(*) FROM keywords").value(), 400);
}

// With no byte free, SQLite cannot grow the log's shared-memory file that every statement of a
// log-mode database needs, and says only "disk I/O error": the system's ENOSPC behind it tells
// the full disk, both for a database already open and for one being opened.
TEST(DbFullDiskTest, WithNoByteFreeReadsAndOpensAnswerDiskFull) {
    SmallDisk disk(2 << 20);
    if (!disk.mounted()) {
        GTEST_SKIP() << disk.skip_reason();
    }
    const auto path = disk / "velmora.db";
    ASSERT_TRUE(open_db(path.string()));
    // With no connection open: the log there but not its shared-memory index, which SQLite
    // makes again from the log, so the next connection has to make that file anew.
    fs::remove(disk / "velmora.db-shm");
    std::ofstream(disk / "velmora.db-wal", std::ios::app);
    // A connection open before the disk filled, that has read nothing yet.
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_extended_result_codes(handle, 1);
    Connection open_before(handle, path.string(), false);
    disk.fill();
    ASSERT_EQ(disk.free_bytes(), 0u);

    auto read = open_before.query_one<std::int64_t>("SELECT count(*) FROM keywords");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().primary_code(), SQLITE_IOERR) << db_error_debug(read.error());
    EXPECT_EQ(read.error().system_errno, ENOSPC) << db_error_debug(read.error());
    EXPECT_TRUE(read.error().is_disk_full()) << db_error_debug(read.error());
    // A later failure that is not an I/O one does not take the system error SQLite keeps from
    // the last one.
    auto syntax = open_before.prepare("SELEC");
    ASSERT_FALSE(syntax);
    EXPECT_EQ(syntax.error().system_errno, 0);
    EXPECT_FALSE(syntax.error().is_disk_full());

    // Opening one now fails as it sets the connection up.
    auto conn = open_connection(path.string(), false);
    ASSERT_FALSE(conn);
    EXPECT_EQ(conn.error().system_errno, ENOSPC) << db_error_debug(conn.error());
    EXPECT_TRUE(conn.error().is_disk_full()) << db_error_debug(conn.error());
    auto opened = open_db(path.string());
    ASSERT_FALSE(opened);
    EXPECT_TRUE(opened.error().is_disk_full()) << db_error_debug(opened.error());

    disk.free_filler();
    auto again = open_db(path.string());
    ASSERT_TRUE(again) << db_error_debug(again.error());
    EXPECT_EQ(keywords_in(**again), 0);
}

}  // namespace
}  // namespace velmora::db
