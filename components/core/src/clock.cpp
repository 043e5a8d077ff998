/*
 * Real time comes straight from the standard clocks, while the manual clock keeps its own wall
 * time, monotonic time and slept total, all guarded by one mutex. Sleeping on the manual clock
 * adds to all three and returns at once.
 */
#include "velmora/core/clock.hpp"

#include <thread>

namespace velmora::core {

std::int64_t Clock::now_secs() const {
    // The cast cuts toward zero, so 1.9 s gives 1 and, before 1970, -1.5 s gives -1.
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
    std::mutex mutex;
    std::condition_variable_any wake;
    // Mutex and condition variable are local, so nothing else can notify them: only the timeout or
    // the stop token ends the wait.
    std::unique_lock lock(mutex);
    // wait_for returns the predicate: true when stopped early.
    return !wake.wait_for(lock, stop, duration, [] { return false; }) && !stop.stop_requested();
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
    if (stop.stop_requested()) {
        return false;
    }
    // A zero or negative duration moves nothing but still counts as a completed sleep.
    if (duration > std::chrono::nanoseconds::zero()) {
        std::lock_guard lock(mutex_);
        wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(duration);
        mono_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(duration);
        slept_ += duration;
    }
    return true;
}

void ManualClock::advance(std::chrono::nanoseconds duration) {
    // Leaves `slept_` alone, so a test can tell its own steps from time the code slept.
    std::lock_guard lock(mutex_);
    wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(duration);
    mono_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(duration);
}

void ManualClock::set_now(std::chrono::system_clock::time_point wall) {
    std::lock_guard lock(mutex_);
    // Only wall time jumps, even backwards; `mono_` stays, so measured intervals are unaffected.
    wall_ = wall;
}

void ManualClock::set_now_secs(std::int64_t unix_secs) {
    // Takes no lock here, because `set_now` locks the non-recursive `mutex_` itself.
    set_now(std::chrono::system_clock::time_point{std::chrono::seconds{unix_secs}});
}

std::chrono::nanoseconds ManualClock::slept() const {
    std::lock_guard lock(mutex_);
    return slept_;
}

}  // namespace velmora::core
