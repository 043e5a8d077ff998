#include "shell/task_pool.hpp"

#include "velmora/core/threads/free_memory.hpp"
#include "velmora/core/threads/thread.hpp"

namespace velmora::desktop {

void TaskPool::push(PictureTask task) {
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

bool TaskPool::end(std::chrono::steady_clock::time_point deadline) {
    std::deque<PictureTask> waiting;
    std::unique_lock lock(mutex_);
    ended_ = true;
    waiting.swap(queue_);
    lock.unlock();
    waiting.clear();  // outside the lock: their references to the engine go here
    lock.lock();
    return settled_.wait_until(lock, deadline, [&] { return holding_ == 0; });
}

// The first task that may run now; the tasks passed on the way that are no longer wanted are
// moved to `unwanted` (`wanted` is called under the lock: it only reads a counter).
std::optional<PictureTask> TaskPool::take(std::vector<PictureTask>& unwanted) {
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

void TaskPool::loop() {
    std::unique_lock lock(mutex_);
    while (true) {
        std::vector<PictureTask> unwanted;
        std::optional<PictureTask> task = take(unwanted);
        if (!unwanted.empty()) {
            // Until they are answered and gone, the tasks let go hold what they were given (a
            // picture's reference to the engine) as a running one does: the end waits for them.
            ++holding_;
            lock.unlock();
            for (auto& t : unwanted) {
                if (t.dropped)
                    t.dropped();
            }
            unwanted.clear();
            lock.lock();
            --holding_;
            settled_.notify_all();
            continue;  // the queue may have changed meanwhile
        }
        if (!task) {
            ++idle_;
            cv_.wait(lock);
            --idle_;
            continue;
        }
        ++holding_;
        if (per_key_ != 0 && !task->host.empty())
            ++running_per_key_[task->host];
        lock.unlock();
        task->run();
        const std::string host = std::move(task->host);
        task.reset();  // what it held goes before it counts as done
        lock.lock();
        --holding_;
        if (per_key_ != 0 && !host.empty()) {
            if (--running_per_key_[host] == 0)
                running_per_key_.erase(host);
            // A task of this host that waited may run now.
            cv_.notify_all();
        }
        settled_.notify_all();
        if (queue_.empty() && holding_ == 0) {
            // The commands' answers can be large (a table of thousands of rows); what they
            // freed stays in the threads' heaps for the next answer, so once the pool runs out
            // of work the heaps give back their free pages.
            lock.unlock();
            core::give_back_free_memory();
            lock.lock();
        }
    }
}

}  // namespace velmora::desktop
