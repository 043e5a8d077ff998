/*
 * Runs each task on its own background thread and keeps the thread until it is joined. Finished
 * ones are joined and dropped on the next spawn or size call, so no separate cleaner is needed.
 */
#include "velmora/engine/runtime/task_set.hpp"

namespace velmora::engine {

// Both callers hold mutex_ while this walks and changes tasks_.
void TaskSet::reap_finished() const {
    for (auto it = tasks_.begin(); it != tasks_.end();) {
        if (!it->finished->load()) {
            ++it;
            continue;
        }
        // The task has returned: its thread is ending and the join is immediate.
        if (it->thread.joinable()) {
            it->thread.join();
        }
        it = tasks_.erase(it);
    }
}

void TaskSet::spawn(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    reap_finished();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    core::Thread thread(core::kBackgroundStack, [task = std::move(task), finished] {
        task();
        // Set as the last step, since the reaper joins under the lock and would otherwise block
        // there until the task ended.
        finished->store(true);
    });
    tasks_.push_back({std::move(thread), std::move(finished)});
}

void TaskSet::join_all() {
    // Each batch is joined without the lock, so running tasks can still call spawn; the loop goes
    // round again for what they added.
    for (;;) {
        std::list<Task> batch;
        {
            std::lock_guard lock(mutex_);
            batch.swap(tasks_);
        }
        if (batch.empty()) {
            return;
        }
        for (auto& task : batch) {
            if (task.thread.joinable()) {
                task.thread.join();
            }
        }
    }
}

std::size_t TaskSet::size() const {
    std::lock_guard lock(mutex_);
    reap_finished();
    return tasks_.size();
}

}  // namespace velmora::engine
