#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "velmora/db/foundation/queue.hpp"

namespace velmora::engine {

// The write that settles a job in the queue after it ran.
struct SettleWrite {
    enum class Kind {
        requeue,  // back to the queue at `next_at`, the attempt given back or counting
        finish,   // removed as done (`ok`) or failed
        give_up,  // a search with a query id given up: its failures row with `reason`, then
                  // finished as failed
    };
    Kind kind = Kind::finish;
    std::int64_t next_at = 0;
    bool give_back = false;
    bool ok = true;
    std::string reason;

    static SettleWrite requeue_at(std::int64_t next_at, bool give_back) {
        SettleWrite w;
        w.kind = Kind::requeue;
        w.next_at = next_at;
        w.give_back = give_back;
        return w;
    }
    static SettleWrite finished(bool ok) {
        SettleWrite w;
        w.ok = ok;
        return w;
    }
    static SettleWrite given_up(std::string reason) {
        SettleWrite w;
        w.kind = Kind::give_up;
        w.ok = false;
        w.reason = std::move(reason);
        return w;
    }
};

// A settling its worker could not store because the disk was full. The job stays 'running' while
// its worker keeps this and stores it again at each of its turns until it is stored; only then
// does the worker take another job and run the steps after the job.
struct UnsavedSettle {
    db::Job job;
    SettleWrite write;
    // The job ran and succeeded (the finish is a stored result, so the disk is no longer full).
    bool succeeded = false;
    // The steps after a job run once it is stored (not after Offline or a full disk of its own).
    bool steps_after = true;
};

}  // namespace velmora::engine
