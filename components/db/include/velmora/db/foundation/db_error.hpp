#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <system_error>

#include "velmora/core/result.hpp"

struct sqlite3;

namespace velmora::db {

// The kinds of storage failure, in the order the engine maps them. Their names in logs are
// "Sql", "Json", "Io", "NotFound", "Invalid", "TooNew" and "Damaged" (`db_error_kind_name`).
enum class DbErrorKind {
    sql,        // a failure reported by SQLite or by the statement layer
    json,       // a stored JSON text failed to read or write
    io,         // a file operation failed
    not_found,  // the row the caller named does not exist
    invalid,    // a refusal by storage logic; `message` is shown to the user unchanged
    too_new,    // the database file was made by a later schema version
    damaged,    // the database file failed an integrity check
};

// The storage error. Build one with the named constructors; read `kind` first, then the fields
// that kind fills:
// - sql: `code` is SQLite's extended result code and `message` SQLite's message; for a
//   condition of the statement layer itself (no row where one was required, a column of an
//   unexpected type, an integer out of range, a path SQLite cannot take) `code` is 0 and
//   `message` is the layer's own wording. The "no row" condition is marked by `no_row_found`,
//   so callers test `is_no_row()`, never the text. For an I/O or open failure of SQLite
//   (SQLITE_IOERR, SQLITE_CANTOPEN and their extended codes) `system_errno` is the system's
//   error number behind it (ENOSPC when the disk was full); 0 otherwise.
// - json: `message` is the JSON reader's message, `line` and `column` where it stopped (line 0
//   when there is no position, for instance a value that could not be written).
// - io: `io` is the file-system error code and `message` its description.
// - invalid: `message` is the text for the user.
struct DbError {
    DbErrorKind kind = DbErrorKind::sql;
    int code = 0;
    std::string message{};
    std::size_t line = 0;
    std::size_t column = 0;
    std::error_code io{};
    // Set only by `no_row()`.
    bool no_row_found = false;
    int system_errno = 0;

    static DbError sql(int code, std::string message, int system_errno = 0);
    // The failure SQLite reports on `handle` as its last: extended code, message, and for an
    // I/O or open failure the system's error number (`sqlite3_system_errno`, which SQLite keeps
    // from its last failed system call and does not clear, so it is read for those codes only).
    static DbError sqlite(sqlite3* handle);
    // A condition of the statement layer (code 0).
    static DbError statement(std::string message);
    // The statement layer's "no row" condition: a query that had to answer a row answered none.
    static DbError no_row();
    static DbError json(std::string message, std::size_t line = 0, std::size_t column = 0);
    static DbError io_error(std::error_code code);
    static DbError io_error(std::error_code code, std::string message);
    static DbError not_found();
    static DbError invalid(std::string message);
    static DbError too_new();
    static DbError damaged();

    bool is(DbErrorKind k) const { return kind == k; }
    // SQLite's primary result code (the low 8 bits of the extended code); 0 when not sql.
    int primary_code() const { return kind == DbErrorKind::sql ? (code & 0xff) : 0; }
    // True for the statement layer's "no row" condition (`no_row()`).
    bool is_no_row() const { return kind == DbErrorKind::sql && no_row_found; }
    // True when the failure means the disk is full: an io error of that kind (ENOSPC), an sql
    // error with SQLite's SQLITE_FULL code, an sql error whose text contains "disk is full", or
    // an sql I/O error whose system error is ENOSPC (SQLite reports a full disk met while it
    // grows its shared-memory file or writes a page as "disk I/O error").
    bool is_disk_full() const;
    // True when SQLite found the file damaged: an sql error whose primary code is
    // SQLITE_CORRUPT ("database disk image is malformed") or SQLITE_NOTADB.
    bool is_damage() const;

    friend bool operator==(const DbError&, const DbError&) = default;
};

// The result type of every storage function: `std::expected<T, DbError>` that cannot be dropped
// unread (see core/result.hpp); pass a failure on with `TRY(...)`.
// Note: do not write `for (auto& x : f().value())` with a temporary result: the loop would run
// over a value whose owner is already gone. Keep the result in a variable first.
template <class T>
using DbResult = core::Result<T, DbError>;

// The text of an error as the user and the log see it:
// Sql: the message; Json: the message, then " at line {} column {}" unless the line is 0;
// Io: the system's description; NotFound: "not found"; Invalid: the message;
// TooNew: "this file was made by a newer version of Velmora"; Damaged: "the data file is damaged".
std::string db_error_text(const DbError& error);

// The debugging form, for logs only: the kind's name, and for Sql, Json, Io and Invalid the
// payload in parentheses (Invalid's message in double quotes), e.g. `Sql(code 19: UNIQUE ...)`.
std::string db_error_debug(const DbError& error);

// The name of a kind ("Sql", "Json", ...).
std::string_view db_error_kind_name(DbErrorKind kind);

}  // namespace velmora::db
