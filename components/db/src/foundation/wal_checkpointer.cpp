/*
 * Copies SQLite's write-ahead log back into the database on a background thread, so the committing
 * thread does not do that work. The writer's commit hook sets `due_` and wakes the thread, which
 * checkpoints through a connection of its own.
 */
#include "velmora/db/foundation/wal_checkpointer.hpp"

#include "velmora/core/log_target.hpp"

namespace velmora::db {

WalCheckpointer::WalCheckpointer(Connection own, Connection& writer)
    : conn_(std::move(own)),
      writer_(writer.handle()),
      thread_(core::kBackgroundStack, [this](std::stop_token stop) { run(stop); }) {
    // Replaces the writer's automatic checkpoint, which is a hook of the same kind.
    sqlite3_wal_hook(writer_, &WalCheckpointer::on_commit, this);
}

WalCheckpointer::~WalCheckpointer() {
    // Setting the automatic checkpoint replaces the hook, so no later commit can call `on_commit`
    // with a pointer to an object that is gone.
    sqlite3_wal_autocheckpoint(writer_, kCheckpointPages);
    thread_.request_stop();
    if (thread_.joinable())
        thread_.join();
}

int WalCheckpointer::on_commit(void* self, sqlite3*, const char*, int pages) {
    if (pages >= kCheckpointPages) {
        auto* checkpointer = static_cast<WalCheckpointer*>(self);
        {
            std::lock_guard lock(checkpointer->mutex_);
            checkpointer->due_ = true;
        }
        checkpointer->wake_.notify_one();
    }
    // Another value would reach the writer as an error of a commit that is already done.
    return SQLITE_OK;
}

void WalCheckpointer::run(const std::stop_token& stop) {
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            if (!wake_.wait(lock, stop, [this] { return due_; }))
                return;
            // Cleared before the checkpoint, so a commit during it asks for another round; several
            // such commits ask for just one.
            due_ = false;
        }
        const int rc = sqlite3_wal_checkpoint_v2(conn_.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE,
                                                 nullptr, nullptr);
        if (rc != SQLITE_OK) {
            // The log stays as it is, and the next commit that finds it long asks again.
            core::log_target("velmora_engine")
                ->warn("storage: a checkpoint of the log failed: {}",
                       sqlite3_errmsg(conn_.handle()));
        }
        checkpoints_.fetch_add(1);
    }
}

}  // namespace velmora::db
