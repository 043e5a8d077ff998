/*
 * Puts reading the time, sleeping and waiting on a condition behind one interface, with a real and
 * a hand-driven clock. ManualClock never sleeps for real: sleep_for just adds to its times. Its
 * mutex_ guards those times and waiters_mutex_ the list of blocked waits. advance and sleep_for
 * move the time under the first lock, release it, and then let wake_due_waiters notify the waits
 * whose deadline has come.
 */
#include "velmora/core/time/clock.hpp"

#include <thread>

namespace velmora::core {

std::int64_t Clock::now_secs() const {
    return std::chrono::duration_cast<std::chrono::seconds>(now().time_since_epoch()).count();
}

std::chrono::system_clock::time_point SystemClock::now() const {
    return std::chrono::system_clock::now();
}

std::chrono::steady_clock::time_point SystemClock::monotonic() const {
    return std::chrono::steady_clock::now();
}

bool SystemClock::sleep_for(std::chrono::nanoseconds duration, std::stop_token stop) {
    if (duration <= std::chrono::nanoseconds::zero()) {
        return !stop.stop_requested();
    }
    // Nothing else can reach this mutex and condition, so only the timeout or the stop token ends
    // the wait.
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    // wait_for returns the predicate: true when stopped early.
    return !wake.wait_for(lock, stop, duration, [] { return false; }) && !stop.stop_requested();
}

bool SystemClock::wait_until(std::condition_variable_any& wake, std::unique_lock<std::mutex>& lock,
                             std::chrono::steady_clock::time_point deadline, std::stop_token stop,
                             const std::function<bool()>& ready) {
    return wake.wait_until(lock, stop, deadline, [&] { return ready(); });
}

Clock& system_clock() {
    static SystemClock clock;
    return clock;
}

ManualClock::ManualClock(std::chrono::system_clock::time_point start) : wall_(start) {}

std::chrono::system_clock::time_point ManualClock::now() const {
    std::lock_guard lock(mutex_);
    return wall_;
}

std::chrono::steady_clock::time_point ManualClock::monotonic() const {
    std::lock_guard lock(mutex_);
    return mono_;
}

bool ManualClock::sleep_for(std::chrono::nanoseconds duration, std::stop_token stop) {
    // A stop that is already requested leaves the times unmoved. Without one, a zero or negative
    // duration succeeds without moving them.
    if (stop.stop_requested()) {
        return false;
    }
    if (duration > std::chrono::nanoseconds::zero()) {
        {
            std::lock_guard lock(mutex_);
            wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(duration);
            mono_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(duration);
            slept_ += duration;
        }
        // mutex_ has to be free by now, because wake_due_waiters locks it again through
        // monotonic().
        wake_due_waiters();
    }
    return true;
}

bool ManualClock::wait_until(std::condition_variable_any& wake, std::unique_lock<std::mutex>& lock,
                             std::chrono::steady_clock::time_point deadline, std::stop_token stop,
                             const std::function<bool()>& ready) {
    // Runs with the caller's lock held and takes mutex_ inside it, so a caller's mutex must never
    // be taken while mutex_ is held.
    auto due = [&] { return ready() || stop.stop_requested() || monotonic() >= deadline; };
    if (due()) {
        return ready();
    }
    // Registering drops the caller's lock for a moment so that the waiter list's lock is never
    // taken while a caller's mutex is held (advance takes them the other way round). Whatever
    // changed meanwhile is seen by the check below, so no wake-up is lost.
    lock.unlock();
    {
        std::lock_guard list(waiters_mutex_);
        waiters_.push_back(Waiter{&wake, lock.mutex(), deadline});
    }
    lock.lock();
    wake.wait(lock, stop, due);
    // Dropped for the same lock order as above. Erasing then waits for a running wake_due_waiters,
    // so the pointers it uses stay in the list until it is done.
    lock.unlock();
    {
        std::lock_guard list(waiters_mutex_);
        for (auto it = waiters_.begin(); it != waiters_.end(); ++it) {
            if (it->wake == &wake && it->mutex == lock.mutex()) {
                waiters_.erase(it);
                break;
            }
        }
    }
    lock.lock();
    // The condition decides the result, not the reason for waking: true even if the deadline
    // passed at the same moment.
    return ready();
}

void ManualClock::wake_due_waiters() {
    const auto now = monotonic();
    std::lock_guard list(waiters_mutex_);
    for (const Waiter& waiter : waiters_) {
        // A deadline equal to the present time counts as reached, matching the >= in wait_until.
        if (waiter.deadline > now)
            continue;
        // Taking the waiter's mutex orders this wake-up after its last look at the clock.
        std::lock_guard held(*waiter.mutex);
        waiter.wake->notify_all();
    }
}

void ManualClock::advance(std::chrono::nanoseconds duration) {
    {
        std::lock_guard lock(mutex_);
        wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(duration);
        // slept_ is left alone here; it adds up only what sleep_for was asked for.
        mono_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(duration);
    }
    wake_due_waiters();
}

// Moves the wall clock only. Deadlines are on the monotonic clock, so there is no waiter to wake.
void ManualClock::set_now(std::chrono::system_clock::time_point wall) {
    std::lock_guard lock(mutex_);
    wall_ = wall;
}

// A wait is listed shortly before its thread blocks, so a count of one does not yet mean that the
// thread is asleep.
std::size_t ManualClock::waiting() const {
    std::lock_guard list(waiters_mutex_);
    return waiters_.size();
}

void ManualClock::set_now_secs(std::int64_t unix_secs) {
    set_now(std::chrono::system_clock::time_point{std::chrono::seconds{unix_secs}});
}

std::chrono::nanoseconds ManualClock::slept() const {
    std::lock_guard lock(mutex_);
    return slept_;
}

}  // namespace velmora::core
