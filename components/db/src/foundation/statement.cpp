/*
 * Wraps one prepared SQLite statement: values are bound by index, step or run executes it, and the
 * typed getters read the current row. Each SQLite result code becomes a DbResult, with the error
 * text taken from the connection that the statement belongs to. The getters demand the stored type
 * instead of letting SQLite convert. A statement is used again after reset.
 */
#include "velmora/db/foundation/statement.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "velmora/core/text/utf8.hpp"

namespace velmora::db {

namespace {

std::string_view type_name(int type) {
    switch (type) {
        case SQLITE_INTEGER:
            return "INTEGER";
        case SQLITE_FLOAT:
            return "REAL";
        case SQLITE_TEXT:
            return "TEXT";
        case SQLITE_BLOB:
            return "BLOB";
        default:
            return "NULL";
    }
}

}  // namespace

Statement::~Statement() {
    if (stmt_ != nullptr) {
        sqlite3_finalize(stmt_);
    }
}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        if (stmt_ != nullptr) {
            sqlite3_finalize(stmt_);
        }
        // Leaves the other statement null, so the handle is finalized once, by its new owner.
        stmt_ = std::exchange(other.stmt_, nullptr);
    }
    return *this;
}

std::string_view Statement::sql() const {
    const char* text = stmt_ != nullptr ? sqlite3_sql(stmt_) : nullptr;
    return text != nullptr ? std::string_view(text) : std::string_view();
}

// SQLite keeps just the latest error of a connection, so this has to be called before anything
// else runs on it.
DbError Statement::last_error() const {
    sqlite3* db = stmt_ != nullptr ? sqlite3_db_handle(stmt_) : nullptr;
    if (db == nullptr) {
        return DbError::statement("no statement");
    }
    return DbError::sqlite(db);
}

static DbResult<void> bind_result(const Statement& s, int rc) {
    if (rc == SQLITE_OK) {
        return {};
    }
    if (rc == SQLITE_RANGE) {
        return std::unexpected(DbError::sql(rc, "bind index out of range"));
    }
    return std::unexpected(s.last_error());
}

DbResult<void> Statement::bind_null(int index) {
    return bind_result(*this, sqlite3_bind_null(stmt_, index));
}

DbResult<void> Statement::bind_int64(int index, std::int64_t value) {
    return bind_result(*this, sqlite3_bind_int64(stmt_, index, value));
}

DbResult<void> Statement::bind_double(int index, double value) {
    return bind_result(*this, sqlite3_bind_double(stmt_, index, value));
}

// With `borrowed`, SQLite keeps the pointer, so the bytes must stay alive and unchanged until the
// parameter is bound anew, cleared or the statement is finalized. Otherwise SQLite makes its own
// copy during the bind call.
static sqlite3_destructor_type destructor_for(Statement::Bytes bytes) {
    return bytes == Statement::Bytes::borrowed ? SQLITE_STATIC : SQLITE_TRANSIENT;
}

DbResult<void> Statement::bind_text(int index, std::string_view value, Bytes bytes) {
    // A null pointer would bind NULL: give SQLite a real (empty) string instead.
    const char* data = value.data() != nullptr ? value.data() : "";
    return bind_result(*this, sqlite3_bind_text64(stmt_, index, data, value.size(),
                                                  destructor_for(bytes), SQLITE_UTF8));
}

DbResult<void> Statement::bind_blob(int index, std::span<const std::uint8_t> value, Bytes bytes) {
    if (value.empty()) {
        // sqlite3_bind_blob with no bytes binds NULL; an empty BLOB is a zero-length blob.
        return bind_result(*this, sqlite3_bind_zeroblob(stmt_, index, 0));
    }
    return bind_result(*this, sqlite3_bind_blob64(stmt_, index, value.data(), value.size(),
                                                  destructor_for(bytes)));
}

// Borrowed text and blobs point into `value` itself, so it has to outlive the execution.
DbResult<void> Statement::bind_value(int index, const SqlValue& value, Bytes bytes) {
    return std::visit(
        [&](const auto& v) -> DbResult<void> {
            using V = std::remove_cvref_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::nullptr_t>) {
                return bind_null(index);
            } else if constexpr (std::is_same_v<V, std::int64_t>) {
                return bind_int64(index, v);
            } else if constexpr (std::is_same_v<V, double>) {
                return bind_double(index, v);
            } else if constexpr (std::is_same_v<V, std::string>) {
                return bind_text(index, v, bytes);
            } else {
                return bind_blob(index, v, bytes);
            }
        },
        value);
}

DbResult<bool> Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    return std::unexpected(last_error());
}

// Steps to the end and discards any rows. The count is that of the connection's latest INSERT,
// UPDATE or DELETE, without rows changed by triggers or cascades: deleting a product with five
// rivals gives 1. After a statement of another kind it is still the count from before.
DbResult<std::int64_t> Statement::run() {
    for (;;) {
        auto has = TRY(step());
        if (!has) {
            return sqlite3_changes64(sqlite3_db_handle(stmt_));
        }
    }
}

// sqlite3_reset alone keeps the bound values, so a reused statement could run with old parameters
// or hold pointers to borrowed bytes that are gone. Its result is ignored because it repeats the
// error of the last step.
void Statement::reset() {
    if (stmt_ != nullptr) {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
}

int Statement::column_count() const {
    return sqlite3_column_count(stmt_);
}

std::string_view Statement::column_name(int column) const {
    const char* name = sqlite3_column_name(stmt_, column);
    return name != nullptr ? std::string_view(name) : std::string_view();
}

int Statement::column_type(int column) const {
    return sqlite3_column_type(stmt_, column);
}

// Does not check the column index; get<SqlValue> does so before it calls this. Text is passed on
// without the UTF-8 check that get<std::string> makes.
SqlValue Statement::value(int column) const {
    switch (column_type(column)) {
        case SQLITE_INTEGER:
            return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, column));
        case SQLITE_FLOAT:
            return sqlite3_column_double(stmt_, column);
        case SQLITE_TEXT: {
            const auto* text = sqlite3_column_text(stmt_, column);
            // The size is asked for after the text, because fetching the text may convert the
            // value and change its length in bytes.
            const int size = sqlite3_column_bytes(stmt_, column);
            return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
        }
        case SQLITE_BLOB: {
            const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
            const int size = sqlite3_column_bytes(stmt_, column);
            return Blob(data, data + size);
        }
        default:
            return nullptr;
    }
}

static DbError wrong_type(const Statement& s, int column, std::string_view wanted) {
    // The range comes first, as a column that does not exist has no name or type to report.
    if (column < 0 || column >= s.column_count()) {
        return DbError::statement(fmt::format("column {} is out of range", column));
    }
    return DbError::statement(fmt::format("column {} ({}) holds {} where {} was expected", column,
                                          s.column_name(column), type_name(s.column_type(column)),
                                          wanted));
}

template <>
DbResult<std::int64_t> Statement::get<std::int64_t>(int column) const {
    // The type is tested before reading because SQLite would convert silently: NULL would read as
    // 0 and the text '12' as 12.
    if (column < 0 || column >= column_count() || column_type(column) != SQLITE_INTEGER) {
        return std::unexpected(wrong_type(*this, column, "INTEGER"));
    }
    return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, column));
}

template <>
DbResult<int> Statement::get<int>(int column) const {
    auto v = TRY(get<std::int64_t>(column));
    // With a 32-bit int, 3000000000 is refused here instead of being cut to another number.
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
        return std::unexpected(DbError::statement(
            fmt::format("column {} ({}) holds {}, out of range", column, column_name(column), v)));
    }
    return static_cast<int>(v);
}

template <>
DbResult<double> Statement::get<double>(int column) const {
    // An index out of range is treated as NULL and so ends in the error below. INTEGER is accepted
    // as well, so a stored 3 reads as 3.0.
    const int type = column < 0 || column >= column_count() ? SQLITE_NULL : column_type(column);
    if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) {
        return std::unexpected(wrong_type(*this, column, "REAL"));
    }
    return sqlite3_column_double(stmt_, column);
}

template <>
DbResult<bool> Statement::get<bool>(int column) const {
    auto v = TRY(get<std::int64_t>(column));
    return v != 0;
}

template <>
DbResult<std::string> Statement::get<std::string>(int column) const {
    if (column < 0 || column >= column_count() || column_type(column) != SQLITE_TEXT) {
        return std::unexpected(wrong_type(*this, column, "TEXT"));
    }
    const auto* text = sqlite3_column_text(stmt_, column);
    const int size = sqlite3_column_bytes(stmt_, column);
    std::string out(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
    // SQLite stores text without checking its encoding, so invalid bytes can come back from a TEXT
    // column.
    if (!core::is_valid_utf8(out)) {
        return std::unexpected(DbError::statement(fmt::format(
            "column {} ({}) holds text that is not UTF-8", column, column_name(column))));
    }
    return out;
}

template <>
DbResult<Blob> Statement::get<Blob>(int column) const {
    if (column < 0 || column >= column_count() || column_type(column) != SQLITE_BLOB) {
        return std::unexpected(wrong_type(*this, column, "BLOB"));
    }
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
    const int size = sqlite3_column_bytes(stmt_, column);
    // SQLite returns a null pointer for a blob of zero length.
    if (data == nullptr || size <= 0) {
        return Blob{};
    }
    return Blob(data, data + size);
}

template <>
DbResult<SqlValue> Statement::get<SqlValue>(int column) const {
    if (column < 0 || column >= column_count()) {
        return std::unexpected(wrong_type(*this, column, "a value"));
    }
    return value(column);
}

}  // namespace velmora::db
