#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "velmora/core/threads/thread.hpp"

namespace velmora::engine {

// Background tasks on plain threads, joined together: `join_all` waits for every task spawned
// so far (and those they spawn meanwhile). A task that has finished gives its thread back at the
// next `spawn` or `size`, so a set that lives as long as the app keeps only the tasks still
// running. The destructor joins too, so own a TaskSet where the threads may be waited for (never
// inside one of its own tasks).
class TaskSet {
  public:
    TaskSet() = default;
    TaskSet(const TaskSet&) = delete;
    TaskSet& operator=(const TaskSet&) = delete;
    ~TaskSet() { join_all(); }

    void spawn(std::function<void()> task);
    void join_all();
    // Tasks spawned and not yet joined, once the finished ones are joined.
    std::size_t size() const;

  private:
    struct Task {
        core::Thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    // Joins the tasks that have finished; the caller holds `mutex_`.
    void reap_finished() const;

    mutable std::mutex mutex_;
    mutable std::list<Task> tasks_;
};

}  // namespace velmora::engine
