/*
 * Hands out one writer and three reader connections, each behind its own mutex, as guards that
 * hold the lock while the connection is in use. A slot can be marked failed, and read_connection
 * and release_idle_memory look at that mark under the slot's lock.
 */
#include "velmora/db/foundation/db.hpp"

#include <filesystem>
#include <system_error>

namespace velmora::db {

// More exceptions in flight than exceptions_ counts means that one is leaving the code that held
// the connection. A guard whose lock was moved away marks nothing.
ConnectionGuard::~ConnectionGuard() {
    if (slot_ != nullptr && lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) {
        slot_->mark_failed();
    }
}

Db::Db(std::string path, Connection writer, std::array<Connection, 3> readers,
       const core::Clock& clock)
    : path_(std::move(path)),
      clock_(&clock),
      writer_(std::move(writer)),
      readers_{ConnectionSlot(std::move(readers[0])), ConnectionSlot(std::move(readers[1])),
               ConnectionSlot(std::move(readers[2]))} {
    writer_.conn_.set_clock(clock);
    for (auto& r : readers_) {
        r.conn_.set_clock(clock);
    }
}

Db::Db(std::string path, Connection writer, std::array<Connection, 3> readers,
       const core::Clock& clock, Connection checkpoints)
    : Db(std::move(path), std::move(writer), std::move(readers), clock) {
    checkpoints.set_clock(clock);
    checkpointer_ = std::make_unique<WalCheckpointer>(std::move(checkpoints), writer_.conn_);
}

ConnectionGuard Db::lock_writer() {
    return ConnectionGuard(writer_, std::unique_lock(writer_.mutex_), 0);
}

std::optional<ConnectionGuard> Db::try_lock_reader(int n) {
    // Readers count from 1; at() throws for a number outside 1 to 3.
    auto& slot = readers_.at(n - 1);
    std::unique_lock lock(slot.mutex_, std::try_to_lock);
    if (!lock.owns_lock()) {
        return std::nullopt;
    }
    return ConnectionGuard(slot, std::move(lock), n);
}

ConnectionGuard Db::lock_reader(int n) {
    auto& slot = readers_.at(n - 1);
    return ConnectionGuard(slot, std::unique_lock(slot.mutex_), n);
}

void Db::release_idle_memory() {
    for (auto& slot : readers_) {
        // Never waits: a connection in use is passed over, and each lock is dropped before the
        // next is tried.
        std::unique_lock lock(slot.mutex_, std::try_to_lock);
        if (lock.owns_lock() && !slot.failed()) {
            slot.conn_.release_memory();
        }
    }
    std::unique_lock lock(writer_.mutex_, std::try_to_lock);
    if (lock.owns_lock() && !writer_.failed()) {
        writer_.conn_.release_memory();
    }
}

// Takes the first reader that is free and not failed. A guard turned down unlocks before the next
// try; when no reader will do, the call waits for reader 1.
ConnectionGuard read_connection(Db& db) {
    for (int n = 1; n <= 3; ++n) {
        if (auto guard = db.try_lock_reader(n)) {
            if (!db.reader_failed(n)) {
                return std::move(*guard);
            }
        }
    }
    return db.lock_reader(1);
}

std::uint64_t database_size(const Db& db) {
    std::uint64_t total = 0;
    // The write-ahead log counts too, as it can hold pages not yet in the main file. A file whose
    // size cannot be read, such as an absent log, adds nothing.
    for (const std::string& name : {db.path(), db.path() + "-wal"}) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(name, ec);
        if (!ec) {
            total += size;
        }
    }
    return total;
}

namespace detail {
void rollback_if_open(Connection& conn) {
    // Autocommit is off only inside a transaction, and SQLite answers a ROLLBACK outside one with
    // an error.
    if (!conn.autocommit()) {
        // Called on a path that already answers a failure (or an exception); a rollback that
        // fails too leaves the transaction to SQLite, which rolls it back when it closes.
        (void)conn.execute("ROLLBACK");
    }
}
}  // namespace detail

}  // namespace velmora::db
