/*
 * Tests the handle that shares one writing connection and three reading ones between threads.
 * Writes pass a body to write_transaction, which takes the writer, begins, runs the body, and then
 * commits or rolls back; reads borrow a free reader for as long as the returned guard lives. The
 * tests cover each way a transaction can end, the order in which waiting callers are served, and
 * the marks left on a connection whose use ended in an exception. Thread tests poll the waiter
 * counts instead of sleeping, so their order does not depend on timing.
 */
#include "velmora/db/foundation/db.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <vector>

#include "velmora/db/foundation/settings_table.hpp"
#include "velmora/testing/fixtures.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::db {
namespace {

namespace fs = std::filesystem;
using velmora::testing::TempDir;

// A handle over a plain file (no application schema): one table `t`.
std::unique_ptr<Db> plain_db(const fs::path& path) {
    // The writer has to come first: it creates the file, and a connection opened for reading
    // refuses one that does not exist.
    auto writer = open_connection(path.string(), false);
    EXPECT_TRUE(writer);
    // This mode is recorded in the file, so the readers opened below use it too and can read while
    // the writer writes.
    EXPECT_TRUE(set_pragma(*writer, "journal_mode", "wal"));
    EXPECT_TRUE(writer->execute(
        "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT NOT NULL);"
        "CREATE TABLE child (p INTEGER REFERENCES t(id) DEFERRABLE INITIALLY DEFERRED);"
        "INSERT INTO t (v) VALUES ('one'), ('two')"));
    std::array<Connection, 3> readers;
    for (auto& r : readers) {
        auto c = open_connection(path.string(), true);
        EXPECT_TRUE(c);
        r = std::move(*c);
    }
    return std::make_unique<Db>(path.string(), std::move(*writer), std::move(readers));
}

// Counts through a reader and not the writer, so it sees committed rows only. The reader is given
// back on return.
std::int64_t count_rows(Db& db) {
    auto r = read_connection(db);
    return r->query_one<std::int64_t>("SELECT count(*) FROM t").value();
}

// A function that writes takes the transaction; a reader's connection is not one, while the
// transaction serves as a connection for the reads inside it.
template <class C>
constexpr bool writes_on = requires(C& c) {
    // This is only tested for whether it compiles and never runs.
    upsert_setting(c, "k", "v");
};
static_assert(!writes_on<Connection>);
static_assert(writes_on<WriteTx>);
static_assert(!std::is_convertible_v<Connection&, WriteTx&>);
static_assert(std::is_convertible_v<WriteTx&, Connection&>);

TEST(WriteTransactionTest, CommitsTheBodysResult) {
    TempDir dir;
    auto db = plain_db(dir / "w.db");
    auto id = write_transaction(*db, [](WriteTx& w) -> DbResult<std::int64_t> {
        return w.query_one<std::int64_t>("INSERT INTO t (v) VALUES (?1) RETURNING id", "three");
    });
    ASSERT_TRUE(id);
    // The table starts with two rows, so the next id is 3. It also shows that the body's value
    // comes back to the caller after the commit.
    EXPECT_EQ(*id, 3);
    EXPECT_EQ(count_rows(*db), 3);
    auto nothing = write_transaction(*db, [](Connection&) -> DbResult<void> { return {}; });
    EXPECT_TRUE(nothing);
}

TEST(WriteTransactionTest, AFailingBodyLeavesTheFileIdentical) {
    TempDir dir;
    auto db = plain_db(dir / "w.db");
    // The open connections keep the log file in place, and it holds the rows written at setup, so
    // both files are compared byte for byte. The few changes of the body stay in SQLite's memory
    // until a commit, which a rollback never reaches.
    const auto before_db = velmora::testing::read_file(dir / "w.db");
    const auto before_wal = velmora::testing::read_file(dir / "w.db-wal");
    auto r = write_transaction(*db, [](WriteTx& w) -> DbResult<int> {
        TRY(w.run("INSERT INTO t (v) VALUES ('x')"));
        TRY(w.run("UPDATE t SET v='changed'"));
        return std::unexpected(DbError::invalid("Give it a name."));
    });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), DbError::invalid("Give it a name."));
    EXPECT_EQ(velmora::testing::read_file(dir / "w.db"), before_db);
    EXPECT_EQ(velmora::testing::read_file(dir / "w.db-wal"), before_wal);
    EXPECT_EQ(count_rows(*db), 2);
    // Autocommit is on only while no transaction is open, so this shows that the writer was left
    // ready for its next user.
    EXPECT_TRUE(db->lock_writer()->autocommit());
}

TEST(WriteTransactionTest, AFailedCommitRollsBackAndReturnsItsError) {
    TempDir dir;
    auto db = plain_db(dir / "w.db");
    // A deferred foreign key is only checked at COMMIT.
    auto r = write_transaction(*db, [](WriteTx& w) -> DbResult<void> {
        // No row of t has id 99, yet the insert succeeds and the body returns success. SQLite
        // keeps the transaction open when COMMIT fails on such a key, so an explicit rollback is
        // needed before the writer can be used again.
        TRY(w.run("INSERT INTO child VALUES (99)"));
        return {};
    });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().primary_code(), SQLITE_CONSTRAINT);
    EXPECT_TRUE(db->lock_writer()->autocommit());
    EXPECT_EQ(read_connection(*db)->query_one<std::int64_t>("SELECT count(*) FROM child").value(),
              0);
}

TEST(WriteTransactionTest, AnExceptionRollsBackAndMarksTheWriter) {
    TempDir dir;
    auto db = plain_db(dir / "w.db");
    EXPECT_THROW(write_transaction(*db,
                                   [](WriteTx& w) -> DbResult<void> {
                                       (void)w.run("DELETE FROM t");  // undone by the throw
                                       throw std::runtime_error("boom");
                                   }),
                 std::runtime_error);
    // The exception reaches the caller unchanged, and the mark on the writer is the trace it
    // leaves.
    EXPECT_TRUE(db->writer_failed());
    EXPECT_EQ(count_rows(*db), 2);
    // The writer is still used after being marked.
    EXPECT_TRUE(write_transaction(*db, [](WriteTx& w) -> DbResult<void> {
        TRY(w.run("DELETE FROM t WHERE id=1"));
        return {};
    }));
    EXPECT_EQ(count_rows(*db), 1);
}

TEST(WriteTransactionTest, BeginFailsWhenAnotherProcessHoldsTheWriteLock) {
    TempDir dir;
    auto db = plain_db(dir / "w.db");
    // SQLite's write lock is held per connection, so a second connection in this process can play
    // the part of another process.
    auto other = open_connection((dir / "w.db").string(), false);
    ASSERT_TRUE(other);
    ASSERT_EQ(sqlite3_busy_timeout(other->handle(), 0), SQLITE_OK);
    ASSERT_TRUE(other->execute("BEGIN IMMEDIATE"));
    // The writer is borrowed for this one statement only. Holding it longer would make the
    // write_transaction below wait on its own thread.
    sqlite3_busy_timeout(db->lock_writer()->handle(), 1);  // do not wait 10 s in a test
    bool ran = false;
    auto r = write_transaction(*db, [&](Connection&) -> DbResult<void> {
        ran = true;
        return {};
    });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().primary_code(), SQLITE_BUSY);
    // The lock is asked for at the beginning of the transaction, so a busy file is reported before
    // the body has had any effect.
    EXPECT_FALSE(ran);
    ASSERT_TRUE(other->execute("ROLLBACK"));
}

TEST(WriteTransactionTest, WritesFromManyThreadsSerialiseOnTheWriter) {
    TempDir dir;
    auto db = plain_db(dir / "w.db");
    {
        // Leaving this block joins the threads, so the final read comes after every write.
        std::vector<std::jthread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < 50; ++i) {
                    auto r = write_transaction(*db, [](WriteTx& w) -> DbResult<void> {
                        // Read, then write what was read plus one: lost updates would show.
                        auto v = TRY(w.query_one<std::string>("SELECT v FROM t WHERE id=1"));
                        TRY(w.run("UPDATE t SET v=?1 WHERE id=1", v + "x"));
                        return {};
                    });
                    EXPECT_TRUE(r);
                    // Four threads share three readers here, so at times a read has to wait its
                    // turn while others write.
                    auto reader = read_connection(*db);
                    EXPECT_TRUE(reader->query_one<std::string>("SELECT v FROM t WHERE id=1"));
                }
            });
        }
    }
    auto reader = read_connection(*db);
    // Four threads with 50 rounds each add one x per round, which gives 200. A single lost update
    // would leave the text shorter.
    EXPECT_EQ(reader->query_one<std::string>("SELECT v FROM t WHERE id=1").value(),
              "one" + std::string(200, 'x'));
}

// The writer goes to its callers in the order they asked: a caller that takes it again at once
// after a transaction (an import's next batch) waits behind those already in line.
TEST(WriteTransactionTest, TheWriterIsHandedOverFirstComeFirstServed) {
    TempDir dir;
    auto db = plain_db(dir / "w.db");
    std::mutex order_mutex;
    std::vector<int> order;
    const auto took = [&](int who) {
        std::lock_guard lock(order_mutex);
        order.push_back(who);
    };
    // Held in an optional so that it can be released in the middle of the function, once all three
    // threads are in line.
    auto held = std::make_optional(db->lock_writer());
    std::vector<std::jthread> waiting;
    for (int who = 1; who <= 3; ++who) {
        waiting.emplace_back([&, who] {
            auto w = db->lock_writer();
            took(who);
        });
        // The next thread starts only when this one is counted as waiting, which fixes the line as
        // 1, 2, 3.
        while (db->writer_waiters() < who)
            std::this_thread::yield();
    }
    held.reset();
    {
        // Asks at once after the release, when the other three are already queued. A plain mutex
        // could let this thread take the writer again ahead of them.
        auto again = db->lock_writer();
        took(0);
    }
    // Destroying the threads joins them, so order can be read below without its lock.
    waiting.clear();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 0}));
    EXPECT_EQ(db->writer_waiters(), 0);
}

TEST(ReadConnectionTest, PicksTheFirstFreeReaderAndWaitsOnlyForReaderOne) {
    TempDir dir;
    auto db = plain_db(dir / "r.db");
    {
        auto a = read_connection(*db);
        auto b = read_connection(*db);
        EXPECT_EQ(a.index(), 1);
        EXPECT_EQ(b.index(), 2);
    }
    auto r1 = read_connection(*db);
    // In an optional so that reader 2 can be released before the others.
    auto r2 = std::make_optional(read_connection(*db));
    auto r3 = read_connection(*db);
    EXPECT_EQ(r3.index(), 3);
    // Readers are numbered from 1, so 0 means that the fourth read has not got one yet.
    std::atomic<int> got{0};
    std::jthread fourth([&] {
        auto r = read_connection(*db);
        got = r.index();
        // Reads work while the writer writes (write-ahead logging).
        EXPECT_EQ(r->query_one<std::int64_t>("SELECT count(*) FROM t").value(), 2);
    });
    // The fourth read queues on reader 1 once it found every reader busy.
    while (db->reader_waiters(1) == 0) {
        std::this_thread::yield();
    }
    r2.reset();  // reader 2 comes free first, but the waiting read waits for reader 1
    // Succeeds only if reader 2 is free, and gives it back at the end of the line. The waiter
    // stays queued on reader 1, because a read picks its reader once and does not look again.
    EXPECT_TRUE(db->try_lock_reader(2));
    EXPECT_EQ(db->reader_waiters(1), 1);
    EXPECT_EQ(got.load(), 0);
    { auto released = std::move(r1); }
    // The line above ended the hold on reader 1 by moving its guard into a block of its own, which
    // lets the fourth read finish.
    fourth.join();
    EXPECT_EQ(got.load(), 1);
}

TEST(ReadConnectionTest, AMarkedReaderIsSkippedUnlessEveryReaderIsBusy) {
    TempDir dir;
    auto db = plain_db(dir / "r.db");
    try {
        auto r = read_connection(*db);
        // The guard r is destroyed while this exception unwinds the stack, and that is how the
        // reader comes to be marked.
        throw std::runtime_error("a read that ends abnormally");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(db->reader_failed(1));
    EXPECT_FALSE(db->reader_failed(2));
    {
        auto r = read_connection(*db);
        // Reader 1 is free at this point but marked, so the search passes over it.
        EXPECT_EQ(r.index(), 2);
    }
    auto r2 = read_connection(*db);
    auto r3 = read_connection(*db);
    EXPECT_EQ(r2.index(), 2);
    EXPECT_EQ(r3.index(), 3);
    // Every unmarked reader is busy: the read waits for (and gets) the marked reader 1.
    auto r = read_connection(*db);
    // The mark lowers a reader's priority but does not take it out of use: with 2 and 3 held,
    // reader 1 is handed out and still answers queries.
    EXPECT_EQ(r.index(), 1);
    EXPECT_EQ(r->query_one<std::int64_t>("SELECT count(*) FROM t").value(), 2);
}

TEST(DatabaseSizeTest, CountsTheFileAndItsWal) {
    TempDir dir;
    auto db = plain_db(dir / "s.db");
    const auto main_size = fs::file_size(dir / "s.db");
    const auto wal_size = fs::file_size(dir / "s.db-wal");
    // The connections are still open, so the log has not been folded into the main file, and the
    // sum below really has two parts.
    ASSERT_GT(wal_size, 0u);
    EXPECT_EQ(database_size(*db), main_size + wal_size);
    fs::remove(dir / "s.db-wal");
    // A file that is not there counts as 0 bytes instead of making the call fail, and the same
    // holds for the main file below.
    EXPECT_EQ(database_size(*db), main_size);
    fs::remove(dir / "s.db");
    EXPECT_EQ(database_size(*db), 0u);
}

}  // namespace
}  // namespace velmora::db
