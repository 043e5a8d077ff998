#include "shell/main_thread.hpp"

#include <glib.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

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
// the heaps whenever it runs out of work. A task may name a key (the image host of a picture):
// at most `per_key` tasks of one key run at once, and a task whose key is at its limit lets the
// tasks behind it of other keys go first.
//
// Its threads are detached and never joined: at quit one of them may be inside a picture fetch
// or an update check that waits on the network for tens of seconds, and joining it would hold
// the quit that long. They cannot outlive what they use: the pool and the shell are made once
// and never destroyed (they live until the process ends, and the threads end with it), and each
// task holds its own reference to the engine it calls, whose stop ends the fetches early. As the
// app ends, `end` lets the waiting tasks go and waits for the running ones, so the engine's last
// reference goes and its database closes.
class TaskPool {
  public:
    TaskPool(std::size_t max_threads, std::size_t per_key)
        : max_threads_(max_threads), per_key_(per_key) {}

    void push(PictureTask task) {
        std::unique_lock lock(mutex_);
        if (ended_) {
            lock.unlock();
            return;  // the task goes here, outside the lock, never run
        }
        queue_.push_back(std::move(task));
        if (idle_ == 0 && started_ < max_threads_) {
            ++started_;
            core::Thread(core::kBackgroundStack, [this] { loop(); }).detach();
        }
        cv_.notify_all();
    }

    bool end(std::chrono::steady_clock::time_point deadline) {
        std::deque<PictureTask> waiting;
        std::unique_lock lock(mutex_);
        ended_ = true;
        waiting.swap(queue_);
        lock.unlock();
        waiting.clear();  // outside the lock: their references to the engine go here
        lock.lock();
        return settled_.wait_until(lock, deadline, [&] { return running_ == 0; });
    }

  private:
    // The first task that may run now; the tasks passed on the way that are no longer wanted
    // are moved to `unwanted` (`wanted` is called under the lock: it only reads a counter).
    std::optional<PictureTask> take(std::vector<PictureTask>& unwanted) {
        for (auto it = queue_.begin(); it != queue_.end();) {
            if (it->wanted && !it->wanted()) {
                unwanted.push_back(std::move(*it));
                it = queue_.erase(it);
                continue;
            }
            if (per_key_ == 0 || it->host.empty() || running_per_key_[it->host] < per_key_) {
                PictureTask task = std::move(*it);
                queue_.erase(it);
                return task;
            }
            ++it;
        }
        return std::nullopt;
    }

    void loop() {
        std::unique_lock lock(mutex_);
        while (true) {
            std::vector<PictureTask> unwanted;
            std::optional<PictureTask> task = take(unwanted);
            if (!unwanted.empty()) {
                lock.unlock();
                for (auto& t : unwanted) {
                    if (t.dropped)
                        t.dropped();
                }
                unwanted.clear();
                lock.lock();
                continue;  // the queue may have changed meanwhile
            }
            if (!task) {
                ++idle_;
                cv_.wait(lock);
                --idle_;
                continue;
            }
            ++running_;
            if (per_key_ != 0 && !task->host.empty())
                ++running_per_key_[task->host];
            lock.unlock();
            task->run();
            const std::string host = std::move(task->host);
            task.reset();  // what it held goes before it counts as done
            lock.lock();
            --running_;
            if (per_key_ != 0 && !host.empty()) {
                if (--running_per_key_[host] == 0)
                    running_per_key_.erase(host);
                // A task of this host that waited may run now.
                cv_.notify_all();
            }
            settled_.notify_all();
            if (queue_.empty() && running_ == 0) {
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
    const std::size_t per_key_;  // 0: no limit per key
    std::mutex mutex_;
    std::condition_variable cv_;
    std::condition_variable settled_;
    std::deque<PictureTask> queue_;
    std::map<std::string, std::size_t, std::less<>> running_per_key_;
    std::size_t started_ = 0;
    std::size_t idle_ = 0;
    std::size_t running_ = 0;
    bool ended_ = false;
};

// The commands' threads: any number of engine calls may run at once, up to this many.
constexpr std::size_t kCommandThreads = 16;

TaskPool& command_pool() {
    static auto* p = new TaskPool(kCommandThreads, 0);  // lives until the process ends
    return *p;
}

TaskPool& picture_pool() {
    static auto* p = new TaskPool(kPictureThreads, kPicturesPerHost);  // lives until the end
    return *p;
}

}  // namespace

void spawn_task(std::function<void()> work) {
    command_pool().push(PictureTask{{}, {}, std::move(work), {}});
}

void spawn_picture_task(PictureTask task) {
    picture_pool().push(std::move(task));
}

bool end_background_tasks(std::chrono::steady_clock::time_point deadline) {
    // The commands first: one that runs may still hand a fetch to the pictures, which then let
    // it go.
    const bool commands = command_pool().end(deadline);
    const bool pictures = picture_pool().end(deadline);
    return commands && pictures;
}

}  // namespace velmora::desktop
