/*
 * Builds the errors of the database layer, sorts them and puts them into words. The factories fill
 * only the fields their kind uses, and the rest keep their defaults. The predicates and both text
 * functions choose by kind first, so a new kind needs a case in each switch. db_error_text gives
 * the plain message, db_error_debug the kind with its codes.
 */
#include "velmora/db/foundation/db_error.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <cerrno>
#include <utility>

namespace velmora::db {

namespace {
constexpr std::string_view kNoRow = "query returned no rows";
}

DbError DbError::sql(int code, std::string message, int system_errno) {
    return {.kind = DbErrorKind::sql,
            .code = code,
            .message = std::move(message),
            .system_errno = system_errno};
}

DbError DbError::sqlite(sqlite3* handle) {
    // The low byte of an extended code is its primary code: 778 (a failed write) & 0xff is 10,
    // SQLITE_IOERR. The system's error number is asked for only with the two primary codes that
    // come from file access; 0 stands for none.
    const int code = sqlite3_extended_errcode(handle);
    const int primary = code & 0xff;
    const int system =
        primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN ? sqlite3_system_errno(handle) : 0;
    // The message belongs to the handle and later calls on it may overwrite it, so it is copied
    // into the error here.
    return sql(code, sqlite3_errmsg(handle), system);
}

DbError DbError::statement(std::string message) {
    // Code 0 marks an error that does not carry a SQLite result code.
    return sql(0, std::move(message));
}

// Stays an sql error with code 0; the flag lets a caller tell an absent row from other failures
// without comparing message texts.
DbError DbError::no_row() {
    DbError e = statement(std::string(kNoRow));
    e.no_row_found = true;
    return e;
}

DbError DbError::json(std::string message, std::size_t line, std::size_t column) {
    return {
        .kind = DbErrorKind::json, .message = std::move(message), .line = line, .column = column};
}

DbError DbError::io_error(std::error_code code) {
    return io_error(code, code.message());
}

DbError DbError::io_error(std::error_code code, std::string message) {
    return {.kind = DbErrorKind::io, .message = std::move(message), .io = code};
}

DbError DbError::not_found() {
    return {.kind = DbErrorKind::not_found};
}

DbError DbError::invalid(std::string message) {
    return {.kind = DbErrorKind::invalid, .message = std::move(message)};
}

DbError DbError::too_new() {
    return {.kind = DbErrorKind::too_new};
}

DbError DbError::damaged() {
    return {.kind = DbErrorKind::damaged};
}

// A full disk shows in several ways: as SQLITE_FULL, as ENOSPC behind a general I/O error, or only
// in the message when the error was built without a code. An io error is judged by its error code
// alone.
bool DbError::is_disk_full() const {
    if (kind == DbErrorKind::io) {
        return io == std::errc::no_space_on_device;
    }
    return kind == DbErrorKind::sql && (primary_code() == SQLITE_FULL || system_errno == ENOSPC ||
                                        message.find("disk is full") != std::string::npos);
}

// Judges what SQLite reported, so an error of kind damaged answers false here.
bool DbError::is_damage() const {
    return kind == DbErrorKind::sql &&
           (primary_code() == SQLITE_CORRUPT || primary_code() == SQLITE_NOTADB);
}

std::string_view db_error_kind_name(DbErrorKind kind) {
    switch (kind) {
        case DbErrorKind::sql:
            return "Sql";
        case DbErrorKind::json:
            return "Json";
        case DbErrorKind::io:
            return "Io";
        case DbErrorKind::not_found:
            return "NotFound";
        case DbErrorKind::invalid:
            return "Invalid";
        case DbErrorKind::too_new:
            return "TooNew";
        case DbErrorKind::damaged:
            return "Damaged";
    }
    return "Unknown";
}

std::string db_error_text(const DbError& error) {
    switch (error.kind) {
        case DbErrorKind::sql:
        case DbErrorKind::io:
        case DbErrorKind::invalid:
            return error.message;
        case DbErrorKind::json:
            if (error.line == 0) {
                return error.message;
            }
            return fmt::format("{} at line {} column {}", error.message, error.line, error.column);
        // The factories of the kinds from here on set no message, so the words are fixed here.
        case DbErrorKind::not_found:
            return "not found";
        case DbErrorKind::too_new:
            return "this file was made by a newer version of Velmora";
        case DbErrorKind::damaged:
            return "the data file is damaged";
    }
    return error.message;
}

std::string db_error_debug(const DbError& error) {
    const auto name = db_error_kind_name(error.kind);
    switch (error.kind) {
        case DbErrorKind::sql:
            // With the number set, the text reads like "Sql(code 778, errno 28: disk I/O error)";
            // at 0 the errno part is left out.
            if (error.system_errno != 0) {
                return fmt::format("{}(code {}, errno {}: {})", name, error.code,
                                   error.system_errno, error.message);
            }
            return fmt::format("{}(code {}: {})", name, error.code, error.message);
        case DbErrorKind::json:
            return fmt::format("{}({} line {} column {})", name, error.message, error.line,
                               error.column);
        case DbErrorKind::io:
            return fmt::format("{}({} {}: {})", name, error.io.category().name(), error.io.value(),
                               error.message);
        case DbErrorKind::invalid:
            return fmt::format("{}(\"{}\")", name, error.message);
        // The kinds left carry no details, so the name says it all, as in "NotFound".
        default:
            return std::string(name);
    }
}

}  // namespace velmora::db
