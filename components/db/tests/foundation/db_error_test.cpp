/*
 * Checks how errors are built, worded and classified, and how JSON failures turn into them. Most
 * tests make an error through its factory functions and look at its user text, its debug text and
 * the questions callers ask of it. One test fills a real database so that the disk-full check also
 * meets an error that SQLite itself raised.
 */
#include "velmora/db/foundation/db_error.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>

#include "velmora/db/foundation/connection.hpp"
#include "velmora/db/foundation/json_text.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::db {
namespace {

using velmora::testing::TempDir;

TEST(DbErrorTest, TextsOfEveryKind) {
    struct Case {
        DbError error;
        std::string text;
        std::string debug;
    };
    const Case cases[] = {
        {DbError::sql(19, "UNIQUE constraint failed: tags.name"),
         "UNIQUE constraint failed: tags.name",
         "Sql(code 19: UNIQUE constraint failed: tags.name)"},
        {DbError::json("syntax error", 0, 0), "syntax error", "Json(syntax error line 0 column 0)"},
        {DbError::json("syntax error", 3, 7), "syntax error at line 3 column 7",
         "Json(syntax error line 3 column 7)"},
        {DbError::not_found(), "not found", "NotFound"},
        {DbError::invalid("Give it a name."), "Give it a name.", "Invalid(\"Give it a name.\")"},
        {DbError::too_new(), "this file was made by a newer version of Velmora", "TooNew"},
        {DbError::damaged(), "the data file is damaged", "Damaged"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(db_error_text(c.error), c.text);
        EXPECT_EQ(db_error_debug(c.error), c.debug);
    }
    // The wording of a system error differs between platforms, so the expected text is taken from
    // the error code itself.
    const auto io = DbError::io_error(std::make_error_code(std::errc::no_such_file_or_directory));
    EXPECT_EQ(db_error_text(io),
              std::make_error_code(std::errc::no_such_file_or_directory).message());
    EXPECT_TRUE(db_error_debug(io).starts_with("Io("));
}

TEST(DbErrorTest, DiskFullIsToldApart) {
    EXPECT_TRUE(
        DbError::io_error(std::make_error_code(std::errc::no_space_on_device)).is_disk_full());
    // The number 13 is SQLITE_FULL, so both the code and the text match here; the cases below
    // separate the two.
    EXPECT_TRUE(DbError::sql(13, "database or disk is full").is_disk_full());
    // By SQLite's code, whatever the text says, and by the text whatever the code.
    EXPECT_TRUE(DbError::sql(SQLITE_FULL, "out of room").is_disk_full());
    EXPECT_TRUE(DbError::statement("disk is full").is_disk_full());
    EXPECT_FALSE(DbError::sql(1, "no such table: x").is_disk_full());
    EXPECT_FALSE(DbError::sql(SQLITE_IOERR_WRITE, "disk I/O error").is_disk_full());
    // An I/O error of SQLite by the system error behind it.
    EXPECT_TRUE(DbError::sql(SQLITE_IOERR_SHMSIZE, "disk I/O error", ENOSPC).is_disk_full());
    // The third argument is the system's errno. SQLite reports a failed write with the same code
    // and text whether the disk is full or broken, so ENOSPC and EIO are what tell these two cases
    // apart.
    EXPECT_TRUE(DbError::sql(SQLITE_IOERR_WRITE, "disk I/O error", ENOSPC).is_disk_full());
    EXPECT_FALSE(DbError::sql(SQLITE_IOERR_WRITE, "disk I/O error", EIO).is_disk_full());
    // The text counts only for database errors; a message meant for the user may contain the same
    // words without meaning a full disk.
    EXPECT_FALSE(DbError::invalid("disk is full").is_disk_full());
    EXPECT_FALSE(
        DbError::io_error(std::make_error_code(std::errc::permission_denied)).is_disk_full());
}

TEST(DbErrorTest, AFullDatabaseIsToldApartByItsCode) {
    TempDir dir;
    auto conn = open_connection((dir / "full.db").string(), false);
    ASSERT_TRUE(conn) << db_error_debug(conn.error());
    // The page limit belongs to this connection and is not stored in the file, so the inserts
    // below must use the same one.
    ASSERT_TRUE(conn->execute("CREATE TABLE t (a BLOB); PRAGMA max_page_count=8"));
    // Starts as a success so that the loop is entered. Each row takes nearly a default-sized page,
    // so eight pages run out after a few inserts, and the bound of 100 only stops the loop if the
    // limit has no effect.
    DbResult<std::int64_t> last = 0;
    for (int i = 0; i < 100 && last; ++i) {
        last = conn->run("INSERT INTO t VALUES (zeroblob(4000))");
    }
    ASSERT_FALSE(last);
    EXPECT_EQ(last.error().primary_code(), SQLITE_FULL);
    EXPECT_TRUE(last.error().is_disk_full());
}

TEST(DbErrorTest, NoRowIsAMarkNotAText) {
    EXPECT_TRUE(DbError::no_row().is_no_row());
    EXPECT_EQ(db_error_text(DbError::no_row()), "query returned no rows");
    // The same words from elsewhere are not the condition.
    EXPECT_FALSE(DbError::statement("query returned no rows").is_no_row());
    EXPECT_FALSE(DbError::sql(SQLITE_DONE, "query returned no rows").is_no_row());
    EXPECT_FALSE(DbError::not_found().is_no_row());
    // The mark takes part in comparison, so two errors with equal text still differ when only one
    // of them carries it.
    EXPECT_NE(DbError::no_row(), DbError::statement("query returned no rows"));
}

TEST(JsonTextTest, ParseErrorCarriesLineAndColumn) {
    auto r = parse_json("{\n\"a\": 1,\n  x}");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, DbErrorKind::json);
    // The x is the third character of the third line, after two spaces, and both counts start at
    // 1.
    EXPECT_EQ(r.error().line, 3u);
    EXPECT_EQ(r.error().column, 3u);
    const auto text = db_error_text(r.error());
    EXPECT_TRUE(text.ends_with(" at line 3 column 3")) << text;
    // The JSON library puts its own exception name in front of its messages; that prefix must not
    // reach the user.
    EXPECT_EQ(text.find("json.exception"), std::string::npos) << text;
}

TEST(JsonTextTest, CompactTextAndUnwritableValue) {
    // The library's default object type sorts its keys, so a comes before b whatever the input
    // order, and the compact form drops the spaces.
    EXPECT_EQ(json_text(nlohmann::json::parse(R"({ "b" : [1, 2], "a" : null })")).value(),
              R"({"a":null,"b":[1,2]})");
    // The byte ff is not valid UTF-8. The library throws when asked to write such a string, and
    // json_text has to return that as an error instead of letting the exception out.
    auto bad = json_text(nlohmann::json(std::string("\xff")));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, DbErrorKind::json);
}

}  // namespace
}  // namespace velmora::db
