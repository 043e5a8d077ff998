#include "velmora/engine/runtime/task_set.hpp"

namespace velmora::engine {

void TaskSet::spawn(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    threads_.emplace_back(std::move(task));
}

void TaskSet::join_all() {
    for (;;) {
        std::list<std::thread> batch;
        {
            std::lock_guard lock(mutex_);
            batch.swap(threads_);
        }
        if (batch.empty()) {
            return;
        }
        for (auto& thread : batch) {
            if (thread.joinable()) {
                thread.join();
            }
        }
    }
}

std::size_t TaskSet::size() const {
    std::lock_guard lock(mutex_);
    return threads_.size();
}

}  // namespace velmora::engine
