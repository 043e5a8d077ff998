/*
 * Runs the connection layer against real SQLite files, each test in a temporary folder of its own.
 * The first half checks what opening does: the settings a new connection carries, which paths are
 * refused, and how folders and file extensions are worked out. The second half shares a fixture
 * with one open connection and one table, and follows values through binding, stepping and checked
 * reading, then through the statement cache. Connections are declared after their folder, so they
 * are destroyed before it.
 */
#include "velmora/db/foundation/connection.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "velmora/testing/temp_dir.hpp"

namespace velmora::db {
namespace {

namespace fs = std::filesystem;
using velmora::testing::TempDir;

// Opens a file for writing and moves the connection out of the result. The streamed error text is
// evaluated only when the expectation fails, so error() is not called on a successful result.
Connection open_rw(const fs::path& path) {
    auto conn = open_connection(path.string(), false);
    EXPECT_TRUE(conn) << db_error_debug(conn.error());
    return std::move(*conn);
}

TEST(ConnectionTest, OpenConfiguresTheConnection) {
    TempDir dir;
    auto conn = open_rw(dir / "velmora.db");
    EXPECT_EQ(conn.query_one<std::int64_t>("PRAGMA foreign_keys").value(), 1);
    // A negative cache_size counts KiB rather than pages, so this is about 16 MB whatever the page
    // size. Below it, temp_store 2 means temporary tables live in memory, and busy_timeout is in
    // milliseconds, so 10000 is ten seconds.
    EXPECT_EQ(conn.query_one<std::int64_t>("PRAGMA cache_size").value(), -16000);
    EXPECT_EQ(conn.query_one<std::int64_t>("PRAGMA temp_store").value(), 2);
    EXPECT_EQ(conn.query_one<std::int64_t>("PRAGMA busy_timeout").value(), 10000);
    EXPECT_EQ(conn.statement_cache().capacity(), 128u);
    EXPECT_TRUE(fs::exists(dir / "velmora.db"));
    // Extended result codes are on: a unique failure reports SQLITE_CONSTRAINT_UNIQUE.
    ASSERT_TRUE(conn.execute("CREATE TABLE t (a TEXT UNIQUE); INSERT INTO t VALUES ('x')"));
    // The value 'x' is already in the table. Without extended codes the error would be the plain
    // SQLITE_CONSTRAINT, 19; the extended one is 19 + 8 * 256 = 2067, which tells a unique failure
    // from other constraint failures.
    auto dup = conn.run("INSERT INTO t VALUES (?1)", "x");
    ASSERT_FALSE(dup);
    EXPECT_EQ(dup.error().code, SQLITE_CONSTRAINT_UNIQUE);
}

// The memory a connection's parsed schema holds.
int schema_bytes(const Connection& conn) {
    int now = 0, high = 0;
    // SQLite writes the current figure to now and the high-water mark to high; the final 0 leaves
    // that mark as it is. Only the current figure matters here.
    sqlite3_db_status(conn.handle(), SQLITE_DBSTATUS_SCHEMA_USED, &now, &high, 0);
    return now;
}

// A connection for statements reads the schema as it opens; one for checkpoints never does,
// not even for a checkpoint.
TEST(ConnectionTest, ACheckpointConnectionNeverReadsTheSchema) {
    TempDir dir;
    const auto path = (dir / "velmora.db").string();
    auto conn = open_rw(dir / "velmora.db");
    // The checkpoint below needs a write-ahead log to work on, so the file is switched to that
    // mode and written to first.
    ASSERT_TRUE(conn.execute(
        "PRAGMA journal_mode=wal; CREATE TABLE t (a TEXT); INSERT INTO t VALUES ('x')"));
    auto reader = open_connection(path, true);
    ASSERT_TRUE(reader);
    // No statement has been run through this reader by the test, so whatever schema it holds was
    // loaded by the open itself.
    EXPECT_GT(schema_bytes(*reader), 0);
    auto checkpoints = open_checkpoint_connection(path);
    ASSERT_TRUE(checkpoints);
    // With a capacity of 0 this connection keeps no prepared statements for reuse, unlike the 128
    // of an ordinary one.
    EXPECT_EQ(checkpoints->statement_cache().capacity(), 0u);
    // The null name means every attached database. A passive checkpoint does not wait for readers
    // or writers, so the two other open connections cannot stall it.
    EXPECT_EQ(sqlite3_wal_checkpoint_v2(checkpoints->handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE,
                                        nullptr, nullptr),
              SQLITE_OK);
    EXPECT_EQ(schema_bytes(*checkpoints), 0);
}

TEST(ConnectionTest, OpenRefusals) {
    TempDir dir;
    // A reader on a missing file, and any connection in a missing folder.
    EXPECT_EQ(open_connection((dir / "missing.db").string(), true).error().kind, DbErrorKind::sql);
    // SQLite can create a missing file when opened for writing, but not a missing folder, so this
    // fails even though reading only was not asked for.
    EXPECT_EQ(open_connection((dir / "no" / "velmora.db").string(), false).error().kind,
              DbErrorKind::sql);
    // A database file that is itself a symbolic link is refused...
    { open_rw(dir / "real.db"); }
    // The target was created and closed just before, so both refusals below are due to the link
    // and not to a missing file.
    fs::create_symlink(dir / "real.db", dir / "link.db");
    EXPECT_EQ(open_connection((dir / "link.db").string(), false).error().kind, DbErrorKind::sql);
    EXPECT_EQ(open_connection((dir / "link.db").string(), true).error().kind, DbErrorKind::sql);
    // ...while a link among its folders is fine.
    fs::create_directory(dir / "data");
    fs::create_directory_symlink(dir / "data", dir / "alias");
    auto via_link = open_connection((dir / "alias" / "velmora.db").string(), false);
    ASSERT_TRUE(via_link) << db_error_debug(via_link.error());
    // path() reports the folder after links are followed: alias/velmora.db becomes
    // data/velmora.db. The expected value goes through canonical as well, because the temporary
    // folder may itself lie behind a link.
    EXPECT_EQ(via_link->path(), (fs::canonical(dir / "data") / "velmora.db").string());
    // The explicit length of 6 keeps the zero byte and what follows it. A C string would end
    // there, and SQLite would be asked for a file named "a" instead.
    EXPECT_EQ(open_connection(std::string("a\0b.db", 6), false).error().kind, DbErrorKind::sql);
}

TEST(ConnectionTest, ResolvePath) {
    TempDir dir;
    fs::create_directory(dir / "data");
    fs::create_directory_symlink(dir / "data", dir / "alias");
    const auto canonical = fs::canonical(dir / "data");
    // A bare file name has no folder to resolve and comes back as it went in.
    EXPECT_EQ(resolve_path("velmora.db"), "velmora.db");
    // A folder that does not exist cannot be resolved either; the path comes back unchanged rather
    // than as an error, and a later open reports the trouble.
    EXPECT_EQ(resolve_path((dir / "nowhere" / "velmora.db").string()),
              (dir / "nowhere" / "velmora.db").string());
    EXPECT_EQ(resolve_path((dir / "alias" / "velmora.db").string()),
              (canonical / "velmora.db").string());
    // Step by step: alias leads to data, ".." goes back to the temporary folder, and alias leads
    // to data again, leaving data/x.db.
    EXPECT_EQ(resolve_path((dir / "alias" / ".." / "alias" / "x.db").string()),
              (canonical / "x.db").string());
    // The file name is never resolved.
    fs::create_symlink(dir / "data" / "x", dir / "data" / "y.db");
    // The link y.db points at a file that was never created, so following it would give x or fail.
    // Keeping the name is what lets open_connection still see, and refuse, a link in the last
    // place.
    EXPECT_EQ(resolve_path((dir / "data" / "y.db").string()), (canonical / "y.db").string());
}

TEST(ConnectionTest, ReplaceExtension) {
    // Only the last dot of the file name starts an extension. A leading dot, as in .hidden, does
    // not count, and neither does a dot in a folder name such as da.ta; in those cases the new
    // extension is appended. For archive.tar.gz only gz is replaced.
    const std::pair<const char*, const char*> cases[] = {
        {"/data/velmora.db", "/data/velmora.before-v6.db"},
        {"velmora.db", "velmora.before-v6.db"},
        {"/data/velmora", "/data/velmora.before-v6.db"},
        {"/data/.hidden", "/data/.hidden.before-v6.db"},
        {"/da.ta/archive.tar.gz", "/da.ta/archive.tar.before-v6.db"},
        {"/da.ta/file", "/da.ta/file.before-v6.db"},
    };
    for (auto [in, out] : cases) {
        EXPECT_EQ(replace_extension(in, "before-v6.db"), out) << in;
    }
    // The new extension is passed without its dot, which the function adds.
    EXPECT_EQ(replace_extension("/data/velmora.db", "restoring"), "/data/velmora.restoring");
}

TEST(ConnectionTest, PragmaHelpers) {
    TempDir dir;
    auto conn = open_rw(dir / "v.db");
    // SQLite stores user_version as a signed 32-bit number, so a negative value has to survive the
    // round trip.
    ASSERT_TRUE(set_user_version(conn, -1));
    EXPECT_EQ(user_version(conn).value(), -1);
    ASSERT_TRUE(set_user_version(conn, 6));
    EXPECT_EQ(user_version(conn).value(), 6);
    ASSERT_TRUE(set_pragma(conn, "journal_mode", "wal"));
    EXPECT_EQ(conn.query_one<std::string>("PRAGMA journal_mode").value(), "wal");
    EXPECT_FALSE(set_pragma(conn, "user_version=1; DROP TABLE x; --", "1"));
}

// Gives each test a fresh file with a single table v. The member order matters: members are
// destroyed in reverse, so conn closes before dir goes away.
class StatementTest : public ::testing::Test {
  protected:
    void SetUp() override {
        conn = open_rw(dir / "s.db");
        // A fatal failure here makes googletest skip the test body. Column n has no declared type,
        // so SQLite stores whatever it is given without converting it.
        ASSERT_TRUE(conn.execute("CREATE TABLE v (i INTEGER, r REAL, t TEXT, b BLOB, n)"));
    }
    TempDir dir;
    Connection conn;
};

TEST_F(StatementTest, BindAndReadEveryType) {
    const Blob bytes{0, 1, 255};
    ASSERT_TRUE(conn.run("INSERT INTO v VALUES (?1,?2,?3,?4,?5)", std::int64_t{-5}, 2.5,
                         std::string("ä'x"), bytes, nullptr));
    // This row holds the awkward inputs: a bool, an unsigned number for a REAL column, empty text,
    // an empty blob and an empty optional. An empty container may have a null data pointer, which
    // SQLite's bind calls take as NULL, so the binding code has to treat that case apart.
    ASSERT_TRUE(conn.run("INSERT INTO v VALUES (?1,?2,?3,?4,?5)", true, 3u, std::string_view(""),
                         Blob{}, std::optional<int>{}));
    auto rows =
        conn.query_all<std::int64_t, double, std::string, Blob, std::optional<std::int64_t>>(
            "SELECT i, r, t, b, n FROM v ORDER BY rowid");
    ASSERT_TRUE(rows) << db_error_debug(rows.error());
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0], std::tuple(std::int64_t{-5}, 2.5, std::string("ä'x"), bytes,
                                     std::optional<std::int64_t>{}));
    // An empty text and an empty blob stay what they are, not NULL; 3u in a REAL column reads
    // back as a double.
    EXPECT_EQ((*rows)[1], std::tuple(std::int64_t{1}, 3.0, std::string(), Blob{},
                                     std::optional<std::int64_t>{}));
    // Asks SQLite for the stored type, so the answer does not depend on how the reading side
    // converts the column.
    EXPECT_EQ(conn.query_one<std::string>("SELECT typeof(b) FROM v WHERE i=1").value(), "blob");
    EXPECT_EQ(conn.query_one<SqlValue>("SELECT r FROM v WHERE i=1").value(), SqlValue(3.0));
}

TEST_F(StatementTest, CheckedReadsRefuseWhatDoesNotFit) {
    // Each value is chosen to break one read below: 5000000000 is above the int limit of
    // 2147483647, 1.5 is not an integer, and the byte ff cannot occur in UTF-8. SQLite stores such
    // text without checking it, so the check has to happen on reading.
    ASSERT_TRUE(conn.run("INSERT INTO v VALUES (?1,?2,?3,?4,?5)", INT64_C(5000000000), 1.5,
                         std::string("a\xff"), nullptr, nullptr));
    // Code 0 shows that the refusal comes from the checked read and not from SQLite, which ran the
    // statement without error. ASSERT_FALSE returns from this lambda only, so the checks after a
    // failed one still run.
    const auto expect_statement_error = [](const auto& r, const char* what) {
        ASSERT_FALSE(r) << what;
        EXPECT_EQ(r.error().kind, DbErrorKind::sql) << what;
        EXPECT_EQ(r.error().code, 0) << what;
    };
    expect_statement_error(conn.query_one<int>("SELECT i FROM v"), "out of int range");
    expect_statement_error(conn.query_one<std::int64_t>("SELECT r FROM v"), "real as integer");
    expect_statement_error(conn.query_one<std::string>("SELECT i FROM v"), "integer as text");
    expect_statement_error(conn.query_one<std::int64_t>("SELECT n FROM v"), "null as integer");
    expect_statement_error(conn.query_one<std::string>("SELECT t FROM v"), "text not UTF-8");
    // An empty result is an error for query_one, marked so that callers can recognise it, while
    // query_optional turns the same result into an empty optional.
    auto none = conn.query_one<std::int64_t>("SELECT i FROM v WHERE 0");
    ASSERT_FALSE(none);
    EXPECT_TRUE(none.error().is_no_row());
    EXPECT_EQ(conn.query_optional<std::int64_t>("SELECT i FROM v WHERE 0").value(), std::nullopt);
    // SQLite integers are signed 64-bit, so this value has no place there; it is refused rather
    // than wrapped round to -1.
    EXPECT_FALSE(conn.run("INSERT INTO v (i) VALUES (?1)", UINT64_MAX));
    EXPECT_TRUE(conn.run("SELECT ?1, ?2", 1));  // too few leaves NULL...
    EXPECT_FALSE(conn.run("SELECT ?1", 1, 2));  // ...too many is refused
}

TEST_F(StatementTest, CacheReusesByTextAndDropsTheLeastRecentlyUsed) {
    auto& cache = conn.statement_cache();
    const std::string first = "SELECT 1";
    const sqlite3_stmt* kept = nullptr;
    {
        auto s = conn.cached(first);
        ASSERT_TRUE(s);
        // The same text while the first is in use gets a statement of its own; the one that
        // comes back first is kept.
        auto again = conn.cached(first);
        ASSERT_TRUE(again);
        EXPECT_NE((*again)->handle(), (*s)->handle());
        // Locals are destroyed in reverse order, so again returns its statement first and that one
        // is kept. When s follows, the cache already holds a statement for this text, which is why
        // the size below is 1.
        kept = (*again)->handle();
    }
    EXPECT_EQ(cache.size(), 1u);
    // The borrowed statement goes back at the end of this line. The pointer is used only for
    // comparison from here on.
    const sqlite3_stmt* handle = (*conn.cached(first))->handle();
    EXPECT_EQ(handle, kept);
    EXPECT_EQ((*conn.cached(first))->handle(), handle);
    {
        // A statement lent out while the cache is emptied comes back to it.
        auto s = conn.cached(first);
        // Emptying the cache does not touch the statement that s holds: it still steps below, goes
        // back when the block ends, and the next lookup finds the same handle.
        cache.clear();
        EXPECT_EQ(cache.size(), 0u);
        ASSERT_TRUE((*s)->step().value());
    }
    EXPECT_EQ((*conn.cached(first))->handle(), handle);
    // Runs 128 different texts, SELECT 100 to SELECT 227, which is exactly the capacity. The older
    // entry for SELECT 1 is the least recently used and has to make room.
    for (int i = 0; i < 128; ++i) {
        ASSERT_TRUE(conn.query_one<int>("SELECT " + std::to_string(i + 100)));
    }
    EXPECT_EQ(cache.size(), 128u);
    EXPECT_FALSE(cache.contains(first));
    EXPECT_TRUE(cache.contains("SELECT 227"));
    // A borrowed statement comes back reset with its bindings cleared.
    ASSERT_EQ(conn.query_one<std::int64_t>("SELECT ?1", 7).value(), 7);
    // The same text was just run with 7 bound. Had the binding stayed, the column would read 7
    // here instead of NULL.
    auto s = conn.cached("SELECT ?1");
    ASSERT_TRUE((*s)->step().value());
    EXPECT_TRUE((*s)->is_null(0));
}

TEST_F(StatementTest, ExecuteAndPrepare) {
    EXPECT_TRUE(conn.execute("INSERT INTO v (i) VALUES (1); INSERT INTO v (i) VALUES (2);"));
    // Counts only the rows of the latest INSERT, so two one-row statements give 1 and not 2.
    EXPECT_EQ(conn.changes(), 1);
    // A prepared statement covers a single SQL statement, so trailing SQL is refused here, while
    // execute runs several in turn.
    EXPECT_FALSE(conn.prepare("SELECT 1; SELECT 2"));
    auto bad = conn.execute("SELEC 1");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().primary_code(), SQLITE_ERROR);
    EXPECT_NE(bad.error().message.find("syntax error"), std::string::npos);
}

}  // namespace
}  // namespace velmora::db
