/*
 * Numbers events as they arrive and lets callers sleep on a condition variable until one newer
 * than their place exists, all under one mutex.
 */
#include "event_log.hpp"

namespace velmora::devbridge {

void EventLog::push(nlohmann::json event) {
    {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
        ++last_;
        if (events_.size() > kKept)
            events_.pop_front();
    }
    changed_.notify_all();
}

EventLog::Batch EventLog::collect(std::uint64_t after) const {
    Batch batch;
    batch.next = last_;
    if (after >= last_)
        return batch;
    // The deque holds just the newest events, so the front one's number follows from its size:
    // after 1,005 pushes it is 1005 - 1000 + 1 = 6. A listener at 3 has lost 4 and 5, so it gets
    // the marker and then 6 to 1005.
    const std::uint64_t first = last_ - events_.size() + 1;
    if (after + 1 < first)
        batch.events.push_back({{"type", "library"}});
    for (std::uint64_t n = std::max(after + 1, first); n <= last_; ++n)
        batch.events.push_back(events_[n - first]);
    return batch;
}

EventLog::Batch EventLog::wait_after(std::optional<std::uint64_t> after,
                                     std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    // A place beyond the newest event belongs to an earlier run of the bridge: start afresh.
    const std::uint64_t from = after && *after <= last_ ? *after : last_;
    changed_.wait_for(lock, wait, [&] { return closed_ || last_ > from; });
    return collect(from);
}

void EventLog::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

}  // namespace velmora::devbridge
