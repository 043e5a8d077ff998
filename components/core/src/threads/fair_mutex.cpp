/*
 * A ticket lock: lock draws the next number and sleeps until it is served, so threads enter in the
 * order they drew.
 */
#include "velmora/core/threads/fair_mutex.hpp"

namespace velmora::core {

void FairMutex::lock() {
    std::unique_lock lock(mutex_);
    const std::uint64_t ticket = next_ticket_++;
    turn_.wait(lock, [&] { return serving_ == ticket; });
}

bool FairMutex::try_lock() {
    std::lock_guard lock(mutex_);
    if (serving_ != next_ticket_)
        return false;
    ++next_ticket_;
    return true;
}

void FairMutex::unlock() {
    {
        std::lock_guard lock(mutex_);
        ++serving_;
    }
    // All waiters must wake, as notify_one could pick a thread whose ticket is not being served.
    turn_.notify_all();
}

int FairMutex::waiting() const {
    std::lock_guard lock(mutex_);
    const std::uint64_t drawn = next_ticket_ - serving_;  // the holder's ticket among them
    return drawn == 0 ? 0 : static_cast<int>(drawn - 1);
}

}  // namespace velmora::core
