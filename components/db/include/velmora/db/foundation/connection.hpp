#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "velmora/core/time/clock.hpp"
#include "velmora/db/foundation/db_error.hpp"
#include "velmora/db/foundation/statement.hpp"
#include "velmora/db/foundation/statement_cache.hpp"

namespace velmora::db {

// One open SQLite connection (RAII: closed on destruction) with its statement cache. A
// connection is not safe for use from two threads at once; `Db` keeps each behind a lock.
//
// Statements are either taken from the cache (`cached`, and the helpers `run` and `query_*`,
// for statements run often or in loops; values always go in as bound parameters so the text
// stays the same) or prepared for one use (`prepare`, `execute`).
//
//     auto n = conn.run("UPDATE jobs SET state='queued' WHERE id=?1", id);         // changes
//     auto name = conn.query_one<std::string>("SELECT name FROM apps WHERE id=?1", id);
//     auto rows = conn.query_all<std::int64_t, std::optional<std::string>>(
//         "SELECT id, icon FROM apps WHERE store=?1", "ios");                        // tuples
//
// The connection also carries the clock that storage functions read "now" from (the system
// clock unless `Db` was opened with another), so that code given only a connection can still
// be tested with a pinned time: `conn.clock().now_secs()`.
class Connection {
  public:
    Connection() = default;
    // Takes ownership of an open handle.
    Connection(sqlite3* handle, std::string path, bool read_only);
    ~Connection();
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* handle() const { return db_; }
    bool is_open() const { return db_ != nullptr; }
    const std::string& path() const { return path_; }
    bool read_only() const { return read_only_; }

    // Runs one or more statements without parameters as a batch (transaction control, pragmas,
    // schema text); rows they answer are passed over. Not cached.
    DbResult<void> execute(std::string_view sql);
    // Prepares one statement for a single use (not cached).
    DbResult<Statement> prepare(std::string_view sql);
    // A statement from the cache, prepared and added when it is not there yet.
    DbResult<CachedStatement> cached(std::string_view sql);

    // Runs a cached statement with the arguments bound to ?1, ?2, ... to its end; returns the
    // number of rows it changed.
    template <class... Args>
    DbResult<std::int64_t> run(std::string_view sql, const Args&... args);
    // The first row of a cached query read as Ts... (one type: the value; more: a tuple); no row
    // fails with `DbError::no_row()`.
    template <class... Ts, class... Args>
    DbResult<Row<Ts...>> query_one(std::string_view sql, const Args&... args);
    // The first row, or none.
    template <class... Ts, class... Args>
    DbResult<std::optional<Row<Ts...>>> query_optional(std::string_view sql, const Args&... args);
    // Every row.
    template <class... Ts, class... Args>
    DbResult<std::vector<Row<Ts...>>> query_all(std::string_view sql, const Args&... args);

    // True when no transaction is open.
    bool autocommit() const;
    std::int64_t last_insert_rowid() const;
    // Rows changed by the last finished INSERT, UPDATE or DELETE.
    std::int64_t changes() const;
    // The error SQLite reports for the last failed call on this connection.
    DbError last_error() const;

    StatementCache& statement_cache() { return *cache_; }
    const core::Clock& clock() const { return *clock_; }
    void set_clock(const core::Clock& clock) { clock_ = &clock; }
    // Asks SQLite to free the memory this connection can spare (page cache).
    void release_memory();

  private:
    // A cached statement with the arguments bound where they are: every caller runs it to its
    // end and lets it go (reset, bindings cleared) before it returns, while the arguments live.
    template <class... Args>
    DbResult<CachedStatement> bound(std::string_view sql, const Args&... args);
    void close();

    sqlite3* db_ = nullptr;
    std::string path_;
    bool read_only_ = false;
    std::unique_ptr<StatementCache> cache_ = std::make_unique<StatementCache>(128);
    const core::Clock* clock_ = &core::system_clock();
};

// Opens one connection on the file at `path` (passed through `resolve_path`) and configures it:
// read-write with create (or read-only), no SQLite mutex, refusing a file name that is a
// symbolic link, extended result codes, SQLite's busy timeout of 10,000 ms, a statement cache of
// 128, and the pragmas foreign_keys 1, cache_size -16000, temp_store memory. Any failure closes
// the connection and is `DbError` Sql.
DbResult<Connection> open_connection(std::string_view path, bool read_only);

// Opens a read-write connection that only runs checkpoints of the log: as `open_connection`, but
// without a statement cache and without its pragmas, of which `cache_size` would read the schema
// (about 0.7 MB a connection) that a checkpoint never needs.
DbResult<Connection> open_checkpoint_connection(std::string_view path);

// Runs "PRAGMA name = 'value'" (the value as an SQL string literal) as a batch. `name` must be
// a plain pragma name (letters, digits, "_").
DbResult<void> set_pragma(Connection& conn, std::string_view name, std::string_view value);

// Sets the pragma user_version (the schema version) to `version`.
DbResult<void> set_user_version(Connection& conn, std::int64_t version);

// Reads the pragma user_version.
DbResult<std::int64_t> user_version(Connection& conn);

// The path with its folder made canonical (links, "." and ".." resolved) when the folder exists
// and the last component is a file name; otherwise the path unchanged. The file name itself is
// never resolved.
std::string resolve_path(std::string_view path);

// The path with the extension of its file name (after the last "." that is not the name's first
// character) replaced by `extension`; a name without one gets "." and `extension` appended.
std::string replace_extension(std::string_view path, std::string_view extension);

// ---- template definitions ----

template <class... Args>
DbResult<CachedStatement> Connection::bound(std::string_view sql, const Args&... args) {
    auto stmt = cached(sql);
    if (!stmt) {
        return stmt;
    }
    TRY((*stmt)->bind_all_borrowed(args...));
    return stmt;
}

template <class... Args>
DbResult<std::int64_t> Connection::run(std::string_view sql, const Args&... args) {
    auto stmt = TRY(bound(sql, args...));
    return stmt->run();
}

template <class... Ts, class... Args>
DbResult<Row<Ts...>> Connection::query_one(std::string_view sql, const Args&... args) {
    auto stmt = TRY(bound(sql, args...));
    return stmt->template one<Ts...>();
}

template <class... Ts, class... Args>
DbResult<std::optional<Row<Ts...>>> Connection::query_optional(std::string_view sql,
                                                               const Args&... args) {
    auto stmt = TRY(bound(sql, args...));
    return stmt->template optional<Ts...>();
}

template <class... Ts, class... Args>
DbResult<std::vector<Row<Ts...>>> Connection::query_all(std::string_view sql, const Args&... args) {
    auto stmt = TRY(bound(sql, args...));
    return stmt->template all<Ts...>();
}

}  // namespace velmora::db
