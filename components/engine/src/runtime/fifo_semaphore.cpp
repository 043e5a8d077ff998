/*
 * Hands out a fixed number of permits in order of arrival. release() gives a permit straight to
 * the oldest ungranted waiter and raises free_ only when there is none, so a newcomer can't
 * overtake the line. SemaphorePermit holds one permit and gives it back through reset().
 */
#include "velmora/engine/runtime/fifo_semaphore.hpp"

namespace velmora::engine {

FifoSemaphore::FifoSemaphore(std::size_t permits) : free_(permits) {}

bool FifoSemaphore::acquire(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    // Invariant: while someone waits ungranted, no permit is free.
    if (ungranted_ == 0 && free_ > 0) {
        --free_;
        return true;
    }
    if (stop.stop_requested()) {
        return false;
    }
    // The iterator must stay valid while others join and leave the line.
    auto me = line_.insert(line_.end(), Waiter{});
    ++ungranted_;
    changed_.wait(lock, stop, [&] { return me->granted; });
    // A grant that came together with a stop still counts, otherwise its permit would be lost.
    // Without a grant the waiter lowers ungranted_ itself; with one, release() already has.
    const bool granted = me->granted;
    if (!granted) {
        --ungranted_;
    }
    line_.erase(me);
    return granted;
}

bool FifoSemaphore::try_acquire() {
    std::lock_guard lock(mutex_);
    if (ungranted_ == 0 && free_ > 0) {
        --free_;
        return true;
    }
    return false;
}

void FifoSemaphore::release() {
    std::lock_guard lock(mutex_);
    for (Waiter& waiter : line_) {
        // A granted waiter stays in the line until its thread wakes, so it has to be skipped. All
        // are notified because each checks its own flag, and waking a single thread could reach
        // the wrong one.
        if (!waiter.granted) {
            waiter.granted = true;
            --ungranted_;
            changed_.notify_all();
            return;
        }
    }
    ++free_;
}

std::size_t FifoSemaphore::available() const {
    std::lock_guard lock(mutex_);
    return free_;
}

std::size_t FifoSemaphore::waiting() const {
    std::lock_guard lock(mutex_);
    return ungranted_;
}

// Gives back the permit held so far before taking the other's, and empties the other so that one
// permit isn't released twice.
SemaphorePermit& SemaphorePermit::operator=(SemaphorePermit&& other) noexcept {
    if (this != &other) {
        reset();
        semaphore_ = other.semaphore_;
        other.semaphore_ = nullptr;
    }
    return *this;
}

void SemaphorePermit::reset() {
    if (semaphore_ != nullptr) {
        semaphore_->release();
        semaphore_ = nullptr;
    }
}

SemaphorePermit acquire_permit(FifoSemaphore& semaphore, std::stop_token stop) {
    if (semaphore.acquire(stop)) {
        return SemaphorePermit(semaphore);
    }
    return {};
}

}  // namespace velmora::engine
