// The database and its safety copy on a disk that fills up: a clear error, nothing half written,
// and everything working again once there is space.
#include <gtest/gtest.h>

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
    EXPECT_FALSE(fs::exists(disk / "velmora.before-v6.part"));
    EXPECT_FALSE(fs::exists(disk / "velmora.before-v6.part-journal"));
    EXPECT_FALSE(fs::exists(disk / "velmora.before-v6.db"));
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
    const auto copy = disk / "velmora.before-v6.db";
    ASSERT_TRUE(verify_backup(copy.string()));
    auto c = open_connection(copy.string(), true);
    EXPECT_EQ(user_version(*c).value(), 2);
    EXPECT_EQ(c->query_one<std::int64_t>("SELECT count(*) FROM keywords").value(), 400);
}

}  // namespace
}  // namespace velmora::db
