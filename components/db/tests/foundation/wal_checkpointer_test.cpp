#include "velmora/db/foundation/wal_checkpointer.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "velmora/db/foundation/db.hpp"
#include "velmora/db/foundation/open.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::db {
namespace {

namespace fs = std::filesystem;
using velmora::testing::TempDir;

// One transaction that puts `bytes` of text into the settings table under keys that start with
// `name`.
void write_bytes(Db& db, const std::string& name, std::size_t bytes) {
    auto done = write_transaction(db, [&](WriteTx& w) -> DbResult<void> {
        const std::string value(4'000, 'x');
        for (std::size_t i = 0; i * value.size() < bytes; ++i)
            TRY(w.run("INSERT INTO settings (key,value) VALUES (?1,?2)",
                      name + "-" + std::to_string(i), value));
        return {};
    });
    ASSERT_TRUE(done) << db_error_text(done.error());
}

// Waits (ten seconds at most) until the checkpointer has run `n` checkpoints.
bool checkpointed(const Db& db, std::uint64_t n) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (db.wal_checkpoints() < n && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return db.wal_checkpoints() >= n;
}

TEST(WalCheckpointerTest, TheWritersCommitsLeaveTheLogToTheCheckpointerWhichCopiesItBack) {
    TempDir dir;
    const auto path = dir / "velmora.db";
    auto db = open_db(path.string());
    ASSERT_TRUE(db) << db_error_text(db.error());
    {
        // The writer's own commits never checkpoint: its automatic checkpoint is off.
        auto writer = (*db)->lock_writer();
        EXPECT_EQ(writer->query_one<std::int64_t>("PRAGMA wal_autocheckpoint").value(), 0);
    }
    const auto before = fs::file_size(path);
    write_bytes(**db, "big", 8'000'000);  // about 2,000 pages of log
    ASSERT_TRUE(checkpointed(**db, 1));
    // The log's pages are in the database file, and a small write still goes through.
    EXPECT_GT(fs::file_size(path), before + 7'000'000);
    write_bytes(**db, "small", 1);
    auto reader = read_connection(**db);
    EXPECT_EQ(reader
                  ->query_one<std::int64_t>("SELECT count(*) FROM settings WHERE key LIKE 'big-%' "
                                            "OR key LIKE 'small-%'")
                  .value(),
              2'001);
}

TEST(WalCheckpointerTest, ClosingStopsItAndLeavesTheFileWholeWithoutALog) {
    TempDir dir;
    const auto path = dir / "velmora.db";
    {
        auto db = open_db(path.string());
        ASSERT_TRUE(db) << db_error_text(db.error());
        write_bytes(**db, "one", 6'000'000);
        write_bytes(**db, "two", 6'000'000);
    }
    EXPECT_FALSE(fs::exists(fs::path(path.string() + "-wal")));
    sqlite3* plain = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &plain, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* count = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(
                  plain, "SELECT count(*) FROM settings WHERE key LIKE 'one-%' OR key LIKE 'two-%'",
                  -1, &count, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int64(count, 0), 3'000);
    sqlite3_finalize(count);
    sqlite3_close(plain);
}

}  // namespace
}  // namespace velmora::db
