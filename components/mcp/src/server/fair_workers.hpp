#pragma once

// The threads that run the AI connection's engine work, shared fairly between connections.
//
// Each connection is a lane, and a lane has one item waiting or running at a time: its requests,
// and the messages of a batch, come one after the other, so one connection never holds more
// than one thread, and a long batch waits its turn again after each call. (A session that a
// client reaches over several connections is one lane too; its requests on them may then wait
// or run side by side.) A free thread takes the waiting item whose wait is longest measured in
// the lengths of its lane's items (the item whose (wait + length) / length is highest, the
// length being how long the lane's items have lately held their thread, and short for a new
// lane): a short call goes ahead of long ones, and a long one that has waited long enough goes
// ahead of short ones, so none waits for ever.
//
// An item is long when it computes long or holds its thread long: items of lanes known to be
// long (whose items use `light_cost` or more processor time on average, or hold their thread
// `light_hold` or more, waiting for a store, the database's writer or a translation as long as
// computing) hold at most all threads but `reserved`, so a short call finds a thread at once
// whatever the long ones do. (A short call may wait a little for a database reader that long
// ones hold; the longer bound on the time held keeps that from counting it long.) A new lane is
// not known yet: its item may take one of the reserved threads too, but no more than
// `fresh_reserved` of them are held by new lanes' items at once, so a client that opens a
// connection per call reaches a free thread while many new connections cannot take every one.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "velmora/core/threads/thread.hpp"

namespace velmora::mcp {

class FairWorkers {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // What the running thread has used so far (the processor time it has run).
    using CostClock = std::function<std::chrono::nanoseconds()>;
    // Called once: with true on a thread of the workers, or with false when it will not run
    // (the workers are stopping), to let its caller know.
    using Item = std::move_only_function<void(bool run)>;

    struct Options {
        unsigned threads = 8;
        unsigned reserved = 2;
        // Of the reserved threads, how many new lanes' items may hold at once (at most all of
        // them but one).
        unsigned fresh_reserved = 1;
        std::chrono::nanoseconds light_cost = std::chrono::milliseconds(10);
        std::chrono::nanoseconds light_hold = std::chrono::milliseconds(100);
        // The time waits and the lengths of items are measured in, and their processor time
        // (tests step both by hand).
        Clock clock = [] { return std::chrono::steady_clock::now(); };
        CostClock cost_clock = thread_time;
    };

    // The processor time of the calling thread.
    static std::chrono::nanoseconds thread_time();

    // One connection's place in the queue.
    class Lane;

    explicit FairWorkers(Options options);
    ~FairWorkers();
    FairWorkers(const FairWorkers&) = delete;
    FairWorkers& operator=(const FairWorkers&) = delete;

    std::shared_ptr<Lane> lane();
    // Queues `item` on `lane`, which has nothing else waiting or running. After stop() the item
    // is called at once with false.
    void submit(const std::shared_ptr<Lane>& lane, Item item);
    // Calls the waiting items with false and waits for the running ones; the threads end.
    void stop();

    // Items waiting for a thread now, and running now (an item counts as running until its
    // cost has been added to its lane).
    std::size_t waiting() const;
    std::size_t running() const;
    // Whether stop() has begun: no item starts any more.
    bool stopping() const;

  private:
    struct Waiting {
        std::shared_ptr<Lane> lane;
        Item item;
        std::chrono::steady_clock::time_point since;
        std::uint64_t order = 0;
    };

    // What a lane's items are known to be: short, long, or not known yet (a new lane).
    enum class Kind { light, heavy, fresh };

    void run();
    // The index in waiting_ of the item a free thread takes now, or -1. Called under mutex_.
    int pick(std::chrono::steady_clock::time_point now) const;
    Kind kind_locked(const Lane& lane) const;

    Options options_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Waiting> waiting_;
    std::uint64_t next_order_ = 0;
    unsigned running_ = 0;
    unsigned running_heavy_ = 0;  // of those, items of lanes known to be long
    unsigned running_fresh_ = 0;  // and items of new lanes
    bool stopped_ = false;
    std::vector<core::Thread> threads_;
};

}  // namespace velmora::mcp
