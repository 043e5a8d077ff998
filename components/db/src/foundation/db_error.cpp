#include "velmora/db/foundation/db_error.hpp"

#include <fmt/format.h>

#include <utility>

namespace velmora::db {

namespace {
constexpr std::string_view kNoRow = "query returned no rows";
}

DbError DbError::sql(int code, std::string message) {
    DbError e;
    e.kind = DbErrorKind::Sql;
    e.code = code;
    e.message = std::move(message);
    return e;
}

DbError DbError::statement(std::string message) {
    return sql(0, std::move(message));
}

DbError DbError::no_row() {
    return statement(std::string(kNoRow));
}

DbError DbError::json(std::string message, std::size_t line, std::size_t column) {
    DbError e;
    e.kind = DbErrorKind::Json;
    e.message = std::move(message);
    e.line = line;
    e.column = column;
    return e;
}

DbError DbError::io_error(std::error_code code) {
    return io_error(code, code.message());
}

DbError DbError::io_error(std::error_code code, std::string message) {
    DbError e;
    e.kind = DbErrorKind::Io;
    e.io = code;
    e.message = std::move(message);
    return e;
}

DbError DbError::not_found() {
    DbError e;
    e.kind = DbErrorKind::NotFound;
    return e;
}

DbError DbError::invalid(std::string message) {
    DbError e;
    e.kind = DbErrorKind::Invalid;
    e.message = std::move(message);
    return e;
}

DbError DbError::too_new() {
    DbError e;
    e.kind = DbErrorKind::TooNew;
    return e;
}

DbError DbError::damaged() {
    DbError e;
    e.kind = DbErrorKind::Damaged;
    return e;
}

bool DbError::is_no_row() const {
    return kind == DbErrorKind::Sql && code == 0 && message == kNoRow;
}

bool DbError::is_disk_full() const {
    if (kind == DbErrorKind::Io) {
        return io == std::errc::no_space_on_device;
    }
    return kind == DbErrorKind::Sql && message.find("disk is full") != std::string::npos;
}

std::string_view db_error_kind_name(DbErrorKind kind) {
    switch (kind) {
        case DbErrorKind::Sql:
            return "Sql";
        case DbErrorKind::Json:
            return "Json";
        case DbErrorKind::Io:
            return "Io";
        case DbErrorKind::NotFound:
            return "NotFound";
        case DbErrorKind::Invalid:
            return "Invalid";
        case DbErrorKind::TooNew:
            return "TooNew";
        case DbErrorKind::Damaged:
            return "Damaged";
    }
    return "Unknown";
}

std::string db_error_text(const DbError& error) {
    switch (error.kind) {
        case DbErrorKind::Sql:
        case DbErrorKind::Io:
        case DbErrorKind::Invalid:
            return error.message;
        case DbErrorKind::Json:
            if (error.line == 0) {
                return error.message;
            }
            return fmt::format("{} at line {} column {}", error.message, error.line, error.column);
        case DbErrorKind::NotFound:
            return "not found";
        case DbErrorKind::TooNew:
            return "this file was made by a newer version of Velmora";
        case DbErrorKind::Damaged:
            return "the data file is damaged";
    }
    return error.message;
}

std::string db_error_debug(const DbError& error) {
    const auto name = db_error_kind_name(error.kind);
    switch (error.kind) {
        case DbErrorKind::Sql:
            return fmt::format("{}(code {}: {})", name, error.code, error.message);
        case DbErrorKind::Json:
            return fmt::format("{}({} line {} column {})", name, error.message, error.line,
                               error.column);
        case DbErrorKind::Io:
            return fmt::format("{}({} {}: {})", name, error.io.category().name(), error.io.value(),
                               error.message);
        case DbErrorKind::Invalid:
            return fmt::format("{}(\"{}\")", name, error.message);
        default:
            return std::string(name);
    }
}

}  // namespace velmora::db
