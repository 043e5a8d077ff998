#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/main_thread.hpp"

namespace velmora::desktop {

// A small pool of threads that grows up to its limit while all its threads are busy, and trims
// the heaps whenever it runs out of work. A task may name a key (the image host of a picture):
// at most `per_key` tasks of one key run at once, and a task whose key is at its limit lets the
// tasks behind it of other keys go first. A task whose `wanted` answers false as it leaves the
// queue gets `dropped` in place of `run`.
//
// Its threads are detached and never joined: at quit one of them may be inside a picture fetch
// or an update check that waits on the network for tens of seconds, and joining it would hold
// the quit that long. So a pool is made once and never destroyed (it lives until the process
// ends, and its threads end with it), and each task holds its own reference to what it uses (the
// engine, whose stop ends the fetches early). As the app ends, `end` lets the waiting tasks go
// and waits for the ones a thread holds, so the engine's last reference goes and its database
// closes.
class TaskPool {
  public:
    TaskPool(std::size_t max_threads, std::size_t per_key)
        : max_threads_(max_threads), per_key_(per_key) {}
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // Queues `task`, starting a thread for it when none is idle and the limit allows. After
    // `end`, the task is let go at once, never run.
    void push(PictureTask task);

    // The tasks that have not started are let go (never run, nor dropped), later ones are let go
    // as they come, and those a thread still holds (running, or being answered as dropped) are
    // waited for until `deadline`. Whether no thread holds a task any more, and so nothing that
    // a task was given.
    bool end(std::chrono::steady_clock::time_point deadline);

  private:
    std::optional<PictureTask> take(std::vector<PictureTask>& unwanted);
    void loop();

    const std::size_t max_threads_;
    const std::size_t per_key_;  // 0: no limit per key
    std::mutex mutex_;
    std::condition_variable cv_;
    std::condition_variable settled_;
    std::deque<PictureTask> queue_;
    std::map<std::string, std::size_t, std::less<>> running_per_key_;
    std::size_t started_ = 0;
    std::size_t idle_ = 0;
    // The threads that hold tasks out of the queue: one that runs, or a batch being dropped.
    std::size_t holding_ = 0;
    bool ended_ = false;
};

}  // namespace velmora::desktop
