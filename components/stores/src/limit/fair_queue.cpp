/*
 * Hands out tickets so that callers hold the lock in the order they asked for it.
 */
#include "velmora/stores/limit/fair_queue.hpp"

namespace velmora::stores {

void FairQueue::lock() {
    std::unique_lock guard(mutex_);
    const std::uint64_t ticket = next_ticket_++;
    turn_.wait(guard, [&] { return serving_ == ticket; });
}

void FairQueue::unlock() {
    {
        std::lock_guard guard(mutex_);
        ++serving_;
    }
    // All waiters are woken, since a single wake could reach one whose ticket is not next.
    turn_.notify_all();
}

std::size_t FairQueue::queued() const {
    std::lock_guard guard(mutex_);
    return static_cast<std::size_t>(next_ticket_ - serving_);
}

}  // namespace velmora::stores
