#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "velmora/core/threads/fair_mutex.hpp"
#include "velmora/core/time/clock.hpp"
#include "velmora/db/foundation/connection.hpp"
#include "velmora/db/foundation/db_error.hpp"
#include "velmora/db/foundation/wal_checkpointer.hpp"

namespace velmora::db {

// One connection behind its own lock (handed over first come, first served), with the "failed" mark
// that is set when an operation ends abnormally (an exception unwinds) while holding it. The mark
// is never cleared.
class ConnectionSlot {
  public:
    explicit ConnectionSlot(Connection conn) : conn_(std::move(conn)) {}
    bool failed() const { return failed_.load(); }
    void mark_failed() { failed_.store(true); }

  private:
    friend class ConnectionGuard;
    friend class Db;
    core::FairMutex mutex_;
    std::atomic<bool> failed_{false};
    Connection conn_;
};

// A held connection: the slot's lock is held for as long as the guard lives and released when
// it goes out of scope. If the guard is destroyed while an exception unwinds, the slot is marked
// failed. Use it like a pointer: `guard->query_one<...>(...)`, `*guard`.
class ConnectionGuard {
  public:
    ConnectionGuard(ConnectionSlot& slot, std::unique_lock<core::FairMutex> lock, int index)
        : slot_(&slot),
          lock_(std::move(lock)),
          index_(index),
          exceptions_(std::uncaught_exceptions()) {}
    ~ConnectionGuard();
    ConnectionGuard(ConnectionGuard&&) noexcept = default;
    ConnectionGuard& operator=(ConnectionGuard&&) = delete;
    ConnectionGuard(const ConnectionGuard&) = delete;
    ConnectionGuard& operator=(const ConnectionGuard&) = delete;

    Connection& operator*() const { return slot_->conn_; }
    Connection* operator->() const { return &slot_->conn_; }
    Connection& connection() const { return slot_->conn_; }
    // Marks the held connection failed (for an operation that ends abnormally without an
    // exception passing through the guard).
    void mark_failed() const { slot_->mark_failed(); }
    // 0 for the writer, 1 to 3 for reader 1 to 3.
    int index() const { return index_; }

  private:
    ConnectionSlot* slot_;
    std::unique_lock<core::FairMutex> lock_;
    int index_;
    int exceptions_;
};

// The database handle: the file path, one writer connection and three read-only connections,
// each behind its own lock, and (when opened by `open_db`) the log's checkpointer with a fifth
// connection of its own. Made once by `open_db` and shared (std::shared_ptr) by every caller;
// dropping it stops the checkpointer and closes the connections, the writer last. Not movable.
//
// Reads: `auto reader = read_connection(db);` then statements on `*reader`, outside any
// transaction. Writes: `write_transaction(db, [&](WriteTx& w) -> DbResult<T> {...})`.
// A function handed a connection by its caller uses it and takes no lock itself.
class Db {
  public:
    // The connections must be open on `path`; every connection reads "now" from `clock`, which
    // must outlive the handle.
    Db(std::string path, Connection writer, std::array<Connection, 3> readers,
       const core::Clock& clock = core::system_clock());
    // The same, with the writer's log checkpointed by a thread on `checkpoints` (a read-write
    // connection on the same file) rather than inside the writer's commits.
    Db(std::string path, Connection writer, std::array<Connection, 3> readers,
       const core::Clock& clock, Connection checkpoints);
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    const std::string& path() const { return path_; }
    const core::Clock& clock() const { return *clock_; }

    // Takes the writer's lock, waiting in line as long as needed (a failed mark does not stop it).
    ConnectionGuard lock_writer();
    // Takes reader `n` (1 to 3) without waiting; none when it is busy.
    std::optional<ConnectionGuard> try_lock_reader(int n);
    // Takes reader `n` (1 to 3), waiting for it.
    ConnectionGuard lock_reader(int n);

    bool writer_failed() const { return writer_.failed(); }
    bool reader_failed(int n) const { return readers_.at(n - 1).failed(); }
    // How many callers of `lock_reader(n)` are waiting for reader `n` at this moment (for tests
    // and diagnostics that must see a read queued without timing it).
    int reader_waiters(int n) const { return readers_.at(n - 1).mutex_.waiting(); }
    // The same for callers of `lock_writer`.
    int writer_waiters() const { return writer_.mutex_.waiting(); }

    // How many checkpoints of the log the checkpointer has run (0 without one).
    std::uint64_t wal_checkpoints() const {
        return checkpointer_ ? checkpointer_->checkpoints() : 0;
    }

    // While idle: takes each connection's lock without waiting (readers 1 to 3, then the
    // writer) and asks SQLite to free the memory it can spare; busy or failed ones are passed.
    void release_idle_memory();

  private:
    std::string path_;
    const core::Clock* clock_;
    ConnectionSlot writer_;
    std::array<ConnectionSlot, 3> readers_;
    // Last, so that it stops before any connection closes.
    std::unique_ptr<WalCheckpointer> checkpointer_;
};

// Picks the reader for one read operation: the first of reader 1, 2, 3 that is free and not
// marked failed, taken without waiting; when none of them can be used, waits for reader 1
// (marked or not). Never fails. Hold the guard for the whole read.
ConnectionGuard read_connection(Db& db);

// The size in bytes of the database file plus its "-wal" file; a file that is missing or cannot
// be read counts 0.
std::uint64_t database_size(const Db& db);

// The writer connection inside an open write transaction. Storage functions that write take a
// `WriteTx&`, so they can only run inside `write_transaction` (or the schema upgrades of
// `open_db`), never on a reader; functions that only read take a `Connection&`, which a `WriteTx`
// also gives (it converts), so reads inside a transaction see its writes. It offers the
// connection's statement calls under the same names.
class WriteTx {
  public:
    // Made on the writer once "BEGIN IMMEDIATE" succeeded; nothing else makes one.
    explicit WriteTx(Connection& writer) : conn_(&writer) {}
    WriteTx(const WriteTx&) = delete;
    WriteTx& operator=(const WriteTx&) = delete;

    Connection& connection() const { return *conn_; }
    operator Connection&() const { return *conn_; }

    DbResult<void> execute(std::string_view sql) const { return conn_->execute(sql); }
    DbResult<Statement> prepare(std::string_view sql) const { return conn_->prepare(sql); }
    DbResult<CachedStatement> cached(std::string_view sql) const { return conn_->cached(sql); }
    template <class... Args>
    DbResult<std::int64_t> run(std::string_view sql, const Args&... args) const {
        return conn_->run(sql, args...);
    }
    template <class... Ts, class... Args>
    DbResult<Row<Ts...>> query_one(std::string_view sql, const Args&... args) const {
        return conn_->template query_one<Ts...>(sql, args...);
    }
    template <class... Ts, class... Args>
    DbResult<std::optional<Row<Ts...>>> query_optional(std::string_view sql,
                                                       const Args&... args) const {
        return conn_->template query_optional<Ts...>(sql, args...);
    }
    template <class... Ts, class... Args>
    DbResult<std::vector<Row<Ts...>>> query_all(std::string_view sql, const Args&... args) const {
        return conn_->template query_all<Ts...>(sql, args...);
    }
    std::int64_t last_insert_rowid() const { return conn_->last_insert_rowid(); }
    std::int64_t changes() const { return conn_->changes(); }
    DbError last_error() const { return conn_->last_error(); }
    sqlite3* handle() const { return conn_->handle(); }
    const core::Clock& clock() const { return conn_->clock(); }

  private:
    Connection* conn_;
};

namespace detail {
// Runs "ROLLBACK" when a transaction is still open, passing over its failure.
void rollback_if_open(Connection& conn);
}  // namespace detail

// The frame of every write: takes the writer's lock, "BEGIN IMMEDIATE", runs `body` with the
// transaction (`WriteTx&`), "COMMIT" when it succeeded; a failed body, a failed COMMIT or an
// exception rolls the transaction back. Returns the body's result (a `DbResult<T>`), the BEGIN's or
// the COMMIT's error. The body must not begin, commit or roll back itself. The BEGIN and the
// COMMIT are statements of the writer's cache: every write runs them, and parsing both again for
// each write cost a small one, such as the claim of a job, about 6 % of its work.
//
//     auto id = write_transaction(db, [&](WriteTx& w) -> DbResult<std::int64_t> {
//         return w.query_one<std::int64_t>("INSERT INTO folders (name) VALUES (?1) RETURNING id",
//                                          name);
//     });
template <class F>
auto write_transaction(Db& db, F&& body) -> std::invoke_result_t<F&, WriteTx&> {
    using R = std::invoke_result_t<F&, WriteTx&>;
    auto guard = db.lock_writer();
    Connection& conn = *guard;
    TRY(conn.run("BEGIN IMMEDIATE"));
    WriteTx tx(conn);
    R result = [&]() -> R {
        try {
            return std::invoke(body, tx);
        } catch (...) {
            detail::rollback_if_open(conn);
            throw;
        }
    }();
    if (!result) {
        detail::rollback_if_open(conn);
        return result;
    }
    auto committed = conn.run("COMMIT");
    detail::rollback_if_open(conn);
    if (!committed) {
        return std::unexpected(committed.error());
    }
    return result;
}

}  // namespace velmora::db
