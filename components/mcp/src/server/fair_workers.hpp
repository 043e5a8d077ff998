#pragma once

// The threads that run the AI connection's engine work, shared fairly between connections.
//
// Each connection is a lane, and a lane has at most one item waiting or running: its requests,
// and the messages of a batch, come one after the other, so one connection never holds more
// than one thread, and a long batch waits its turn again after each call. A free thread takes
// the waiting item whose wait is longest measured in the lengths of its lane's items (the item
// whose (wait + length) / length is highest, the length being what the lane's items have cost
// lately in processor time, and short for a new lane): a short call goes ahead of long ones, and
// a long one that has waited long enough goes ahead of short ones, so none waits for ever. Items of
// lanes not known to be light (whose items cost `light_cost` or more on average, or that are new)
// hold at most all threads but `reserved`, so a light call finds a thread at once whatever the long
// ones do.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "velmora/core/thread.hpp"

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
        std::chrono::nanoseconds light_cost = std::chrono::milliseconds(10);
        // The time waits are measured in, and the cost of items (tests step both by hand).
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

    void run();
    // The index in waiting_ of the item a free thread takes now, or -1. Called under mutex_.
    int pick(std::chrono::steady_clock::time_point now) const;
    bool light_locked(const Lane& lane) const;

    Options options_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Waiting> waiting_;
    std::uint64_t next_order_ = 0;
    unsigned running_ = 0;
    unsigned running_heavy_ = 0;  // of those, items of lanes not known to be light
    bool stopped_ = false;
    std::vector<core::Thread> threads_;
};

}  // namespace velmora::mcp
