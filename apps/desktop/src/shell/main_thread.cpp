#include "shell/main_thread.hpp"

#include <glib.h>

#include <condition_variable>
#include <deque>
#include <mutex>

#include "velmora/core/free_memory.hpp"
#include "velmora/core/thread.hpp"

namespace velmora::desktop {

void run_on_main(std::function<void()> work) {
    auto* heap = new std::function<void()>(std::move(work));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

namespace {

// A small pool of threads that grows up to its limit while all its threads are busy, and trims
// the heaps whenever it runs out of work.
//
// Its threads are detached and never joined: at quit one of them may be inside a picture fetch
// or an update check that waits on the network for tens of seconds, and joining it would hold
// the quit that long. They cannot outlive what they use: the pool and the shell are made once
// and never destroyed (they live until the process ends, and the threads end with it), and each
// task holds its own reference to the engine it calls, whose stop ends the fetches early.
class TaskPool {
  public:
    explicit TaskPool(std::size_t max_threads) : max_threads_(max_threads) {}

    void push(std::function<void()> work) {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
        if (idle_ == 0 && started_ < max_threads_) {
            ++started_;
            core::Thread(core::kBackgroundStack, [this] { loop(); }).detach();
        }
        cv_.notify_one();
    }

  private:
    void loop() {
        std::unique_lock lock(mutex_);
        while (true) {
            ++idle_;
            cv_.wait(lock, [&] { return !queue_.empty(); });
            --idle_;
            auto work = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            work();
            lock.lock();
            if (queue_.empty()) {
                // The commands' answers can be large (a table of thousands of rows); what they
                // freed stays in the threads' heaps for the next answer, so once the pool runs
                // out of work the heaps give back their free pages.
                lock.unlock();
                core::give_back_free_memory();
                lock.lock();
            }
        }
    }

    const std::size_t max_threads_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    std::size_t started_ = 0;
    std::size_t idle_ = 0;
};

// The commands' threads: any number of engine calls may run at once, up to this many.
constexpr std::size_t kCommandThreads = 16;

TaskPool& command_pool() {
    static auto* p = new TaskPool(kCommandThreads);  // lives until the process ends
    return *p;
}

TaskPool& picture_pool() {
    static auto* p = new TaskPool(kPictureThreads);  // lives until the process ends
    return *p;
}

}  // namespace

void spawn_task(std::function<void()> work) {
    command_pool().push(std::move(work));
}

void spawn_picture_task(std::function<void()> work) {
    picture_pool().push(std::move(work));
}

}  // namespace velmora::desktop
