#pragma once

// Copying the write-ahead log back into the database file on a thread of its own, so that no
// writer holds the writer's lock while it happens: on a busy disk one checkpoint can take a
// quarter of a second, and SQLite's automatic checkpoint runs inside whichever commit finds the
// log full (a long import's, or a worker's small write). The writer connection's commits only
// tell the checkpointer how long the log is; from `kCheckpointPages` pages on, the checkpointer's
// own connection runs a passive checkpoint, which never waits for a reader or a writer.
#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <thread>

#include "velmora/core/threads/thread.hpp"
#include "velmora/db/foundation/connection.hpp"

namespace velmora::db {

class WalCheckpointer {
  public:
    // The log length from which a checkpoint is due: SQLite's own default for its automatic one.
    static constexpr int kCheckpointPages = 1000;

    // Takes `own` (a read-write connection on the writer's file) and watches the commits of
    // `writer`, whose automatic checkpoint it replaces; `writer` must outlive it.
    WalCheckpointer(Connection own, Connection& writer);
    // Gives the writer its automatic checkpoint back, then stops the thread (a checkpoint that
    // runs is finished first).
    ~WalCheckpointer();
    WalCheckpointer(const WalCheckpointer&) = delete;
    WalCheckpointer& operator=(const WalCheckpointer&) = delete;

    // How many checkpoints the thread has run so far.
    std::uint64_t checkpoints() const { return checkpoints_.load(); }

  private:
    static int on_commit(void* self, sqlite3* writer, const char* schema, int pages);
    void run(const std::stop_token& stop);

    Connection conn_;
    sqlite3* writer_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    bool due_ = false;
    std::atomic<std::uint64_t> checkpoints_{0};
    core::Thread thread_;  // last: it starts once everything above is set
};

}  // namespace velmora::db
