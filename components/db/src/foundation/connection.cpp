#include "velmora/db/foundation/connection.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

namespace velmora::db {

namespace fs = std::filesystem;

Connection::Connection(sqlite3* handle, std::string path, bool read_only)
    : db_(handle), path_(std::move(path)), read_only_(read_only) {}

Connection::~Connection() {
    close();
}

// The source keeps a null handle, so its destructor closes nothing, and a new cache, so cached()
// can still dereference cache_. The old cache object moves over at the same address, which keeps
// the raw pointers handed to lent statements valid.
Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      path_(std::move(other.path_)),
      read_only_(other.read_only_),
      cache_(std::exchange(other.cache_, std::make_unique<StatementCache>(128))),
      clock_(other.clock_) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    // Without this test a self-assignment would close the handle it is about to take.
    if (this != &other) {
        close();
        db_ = std::exchange(other.db_, nullptr);
        path_ = std::move(other.path_);
        read_only_ = other.read_only_;
        cache_ = std::exchange(other.cache_, std::make_unique<StatementCache>(128));
        clock_ = other.clock_;
    }
    return *this;
}

void Connection::close() {
    // The cache goes first: sqlite3_close_v2 keeps a database with unfinalized statements alive
    // until the last of them is finalized.
    if (cache_) {
        cache_->clear();
    }
    if (db_ != nullptr) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

DbError Connection::last_error() const {
    if (db_ == nullptr) {
        return DbError::statement("the connection is closed");
    }
    return DbError::sqlite(db_);
}

DbResult<void> Connection::execute(std::string_view sql) {
    if (db_ == nullptr) {
        return std::unexpected(last_error());
    }
    // sqlite3_exec needs a terminating NUL, which a string_view does not promise.
    const std::string text(sql);
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        DbError error = DbError::sqlite(db_);
        // The message is SQLite's own allocation, so it is copied into the error before it is
        // freed.
        error.message = message != nullptr ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        return std::unexpected(std::move(error));
    }
    return {};
}

DbResult<Statement> Connection::prepare(std::string_view sql) {
    if (db_ == nullptr) {
        return std::unexpected(last_error());
    }
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    // The length is passed, so sql needs no terminating NUL; tail is left just after the first
    // statement.
    const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
    if (rc != SQLITE_OK) {
        return std::unexpected(last_error());
    }
    // Empty text, or text with only comments, prepares with SQLITE_OK but yields no statement.
    if (stmt == nullptr) {
        return std::unexpected(DbError::statement("the SQL text holds no statement"));
    }
    Statement statement(stmt);
    // Only white space (or comments) may follow the one statement.
    for (const char* p = tail; p != nullptr && p < sql.data() + sql.size(); ++p) {
        // "SELECT 1; ;" passes, while "SELECT 1; SELECT 2" is refused at the second S.
        if (*p != ' ' && *p != '\n' && *p != '\t' && *p != '\r' && *p != ';') {
            return std::unexpected(
                DbError::statement("the SQL text holds more than one statement"));
        }
    }
    return statement;
}

DbResult<CachedStatement> Connection::cached(std::string_view sql) {
    // A miss prepares the text anew and lends the result together with its SQL text, the key it is
    // looked up by.
    if (auto found = cache_->take(sql)) {
        return CachedStatement(cache_.get(), std::move(found));
    }
    auto prepared = TRY(prepare(sql));
    return CachedStatement(cache_.get(),
                           StatementCache::lend(std::string(sql), std::move(prepared)));
}

bool Connection::autocommit() const {
    // A closed connection has no transaction open, so it counts as being in autocommit.
    return db_ == nullptr || sqlite3_get_autocommit(db_) != 0;
}

std::int64_t Connection::last_insert_rowid() const {
    return sqlite3_last_insert_rowid(db_);
}

std::int64_t Connection::changes() const {
    return sqlite3_changes64(db_);
}

void Connection::release_memory() {
    if (db_ != nullptr) {
        sqlite3_db_release_memory(db_);
    }
}

namespace {

// SQLite keeps a count of the memory it holds behind a lock taken on every allocation; nothing
// here reads that count, so it is turned off before SQLite starts (the first open). Once SQLite
// has started, by us or another part of the process, the call changes nothing.
void configure_sqlite_once() {
    // The static makes the call run once, even when several threads open their first database
    // together.
    static const int configured = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    (void)configured;
}

// Opens the file (read-only or read-write) and sets what every connection has: extended result
// codes and SQLite's busy timeout.
DbResult<Connection> open_handle(std::string_view path, bool read_only) {
    configure_sqlite_once();
    // SQLITE_OPEN_NOFOLLOW refuses a path with a symbolic link in it, so links among the folders
    // are resolved first. The file name itself is left alone: a database that is a link is still
    // refused.
    const std::string resolved = resolve_path(path);
    // c_str() would end at an embedded NUL and name a different file.
    if (resolved.find('\0') != std::string::npos) {
        return std::unexpected(DbError::statement("the path cannot be passed to SQLite"));
    }
    // With SQLITE_OPEN_NOMUTEX SQLite does not lock the connection, so two threads must not use
    // one at the same time.
    const int flags = read_only
                          ? (SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW)
                          : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX |
                             SQLITE_OPEN_NOFOLLOW);
    sqlite3* handle = nullptr;
    const int rc = sqlite3_open_v2(resolved.c_str(), &handle, flags, nullptr);
    // From here the handle is owned (and closed on every failure) by the connection.
    Connection conn(handle, resolved, read_only);
    if (rc != SQLITE_OK) {
        // SQLite leaves the handle null when it has no memory for it; then only the result code
        // can describe the failure.
        if (handle == nullptr) {
            return std::unexpected(DbError::sql(rc, sqlite3_errstr(rc)));
        }
        return std::unexpected(DbError::sqlite(handle));
    }
    sqlite3_extended_result_codes(handle, 1);
    // The timeout is in milliseconds: a locked database is retried for about 10 seconds before
    // SQLITE_BUSY comes back.
    if (sqlite3_busy_timeout(handle, 10'000) != SQLITE_OK) {
        return std::unexpected(conn.last_error());
    }
    return conn;
}

}  // namespace

DbResult<Connection> open_connection(std::string_view path, bool read_only) {
    auto conn = TRY(open_handle(path, read_only));
    conn.statement_cache().set_capacity(128);
    // These settings belong to the connection, not the file, so each open sets them again. A
    // negative cache_size counts KiB, here 16000, rather than pages.
    for (auto [name, value] :
         {std::pair{"foreign_keys", "1"}, std::pair{"cache_size", "-16000"},
          std::pair{"temp_store", "memory"}, std::pair{"recursive_triggers", "1"}}) {
        TRY(set_pragma(conn, name, value));
    }
    return conn;
}

DbResult<Connection> open_checkpoint_connection(std::string_view path) {
    auto conn = TRY(open_handle(path, false));
    conn.statement_cache().set_capacity(0);
    // SQLite finds the file's log at its first read: until then a checkpoint does nothing. A
    // header value is read without the schema.
    TRY(conn.execute("PRAGMA schema_version"));
    return conn;
}

DbResult<void> set_pragma(Connection& conn, std::string_view name, std::string_view value) {
    if (name.empty()) {
        return std::unexpected(DbError::statement("a pragma needs a name"));
    }
    for (char c : name) {
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!plain) {
            return std::unexpected(
                DbError::statement(fmt::format("\"{}\" is not a pragma name", name)));
        }
    }
    std::string literal;
    literal.reserve(value.size() + 2);
    literal.push_back('\'');
    for (char c : value) {
        if (c == '\'') {
            literal.push_back('\'');
        }
        literal.push_back(c);
    }
    literal.push_back('\'');
    return conn.execute(fmt::format("PRAGMA {} = {}", name, literal));
}

DbResult<void> set_user_version(Connection& conn, std::int64_t version) {
    return conn.execute(fmt::format("PRAGMA user_version = {}", version));
}

DbResult<std::int64_t> user_version(Connection& conn) {
    auto stmt = TRY(conn.prepare("PRAGMA user_version"));
    return stmt.one<std::int64_t>();
}

// With /link pointing to /data, "/link/app.db" becomes "/data/app.db"; the file need not exist
// yet. A bare name, or a folder that cannot be resolved, gives the path back unchanged.
std::string resolve_path(std::string_view path) {
    const fs::path p(path);
    const fs::path name = p.filename();
    const fs::path parent = p.parent_path();
    if (name.empty() || name == "." || name == ".." || parent.empty()) {
        return std::string(path);
    }
    std::error_code ec;
    const fs::path folder = fs::canonical(parent, ec);
    if (ec) {
        return std::string(path);
    }
    return (folder / name).string();
}

// "a/x.db" with "bak" gives "a/x.bak". A dot that starts the name is no extension, so ".db" gives
// ".db.bak", and dots in folder names are not looked at.
std::string replace_extension(std::string_view path, std::string_view extension) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
    const std::string_view name = path.substr(name_start);
    if (name.empty() || name == "." || name == "..") {
        return std::string(path);
    }
    std::string out(path);
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0) {
        out.push_back('.');
    } else {
        out.resize(name_start + dot + 1);
    }
    out.append(extension);
    return out;
}

}  // namespace velmora::db
