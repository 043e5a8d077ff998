#pragma once

#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace velmora::engine {

// Background tasks on plain threads, joined together: `join_all` waits for every task spawned
// so far (and those they spawn meanwhile). The destructor joins too, so own a TaskSet where the
// threads may be waited for (never inside one of its own tasks).
class TaskSet {
  public:
    TaskSet() = default;
    TaskSet(const TaskSet&) = delete;
    TaskSet& operator=(const TaskSet&) = delete;
    ~TaskSet() { join_all(); }

    void spawn(std::function<void()> task);
    void join_all();
    // Tasks spawned and not yet joined.
    std::size_t size() const;

  private:
    mutable std::mutex mutex_;
    std::list<std::thread> threads_;
};

}  // namespace velmora::engine
