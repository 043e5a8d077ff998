#include "shell/main_thread.hpp"

#include <glib.h>
#include <malloc.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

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

// A small pool of threads for the commands, the picture requests and the shell's tasks; it grows
// up to its limit while all threads are busy, and trims the heaps whenever it runs out of work.
class TaskPool {
  public:
    void push(std::function<void()> work) {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
        if (idle_ == 0 && threads_.size() < kMaxThreads) {
            threads_.emplace_back(core::kBackgroundStack, [this] { loop(); });
            threads_.back().detach();
        }
        cv_.notify_one();
    }

  private:
    static constexpr std::size_t kMaxThreads = 16;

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
                ::malloc_trim(0);
                lock.lock();
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    std::vector<core::Thread> threads_;
    std::size_t idle_ = 0;
};

TaskPool& pool() {
    static auto* p = new TaskPool();  // lives until the process ends
    return *p;
}

}  // namespace

void spawn_task(std::function<void()> work) {
    pool().push(std::move(work));
}

}  // namespace velmora::desktop
