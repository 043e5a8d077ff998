/*
 * Provides waits that end on a notification, a deadline or a stop, with time taken from the given
 * clock. Notifier counts generations: a caller arms first, then checks its condition, then waits
 * with the ticket, so a notify between check and wait isn't missed. PermitNotifier instead
 * remembers one pending notify, which a single waiter uses up. The last two functions are plain
 * sleeps that a stop can cut short.
 */
#include "velmora/engine/runtime/notifier.hpp"

namespace velmora::engine {

Notifier::Ticket Notifier::arm() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

void Notifier::notify_all() {
    std::lock_guard lock(mutex_);
    ++generation_;
    asleep_ = 0;  // every waiter has been reached
    changed_.notify_all();
}

bool Notifier::wait_until(Ticket ticket, core::Clock& clock,
                          std::chrono::steady_clock::time_point deadline, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    ++waiting_;
    // asleep_ counts only waiters whose ticket is still current. With ticket 3 and generation 4
    // the predicate already holds, so the call returns true without being counted there, while
    // waiting_ counts it regardless.
    if (generation_ == ticket)
        ++asleep_;
    const bool woken =
        clock.wait_until(changed_, lock, deadline, stop, [&] { return generation_ != ticket; });
    // Still counted unless a notify came meanwhile (which cleared the count).
    if (generation_ == ticket)
        --asleep_;
    --waiting_;
    return woken;
}

bool Notifier::wait_for(Ticket ticket, core::Clock& clock, std::chrono::nanoseconds timeout,
                        std::stop_token stop) {
    // The timeout becomes a fixed deadline once, so waking early and waiting again doesn't
    // lengthen it.
    return wait_until(ticket, clock,
                      clock.monotonic() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(timeout),
                      stop);
}

std::size_t Notifier::waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
}

std::size_t Notifier::asleep() const {
    std::lock_guard lock(mutex_);
    return asleep_;
}

void PermitNotifier::notify() {
    std::lock_guard lock(mutex_);
    // A flag, not a count: two notifies before a wait let one wait through, not two.
    permit_ = true;
    changed_.notify_all();
}

bool PermitNotifier::wait_until(core::Clock& clock, std::chrono::steady_clock::time_point deadline,
                                std::stop_token stop) {
    std::unique_lock lock(mutex_);
    ++waiting_;
    const bool woken = clock.wait_until(changed_, lock, deadline, stop, [&] { return permit_; });
    --waiting_;
    if (woken) {
        // Cleared under the same lock the predicate was checked with. If several waiters are
        // woken, the first takes the permit and the others find it gone and go on waiting.
        permit_ = false;
    }
    return woken;
}

bool PermitNotifier::wait_for(core::Clock& clock, std::chrono::nanoseconds timeout,
                              std::stop_token stop) {
    return wait_until(clock,
                      clock.monotonic() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(timeout),
                      stop);
}

std::size_t PermitNotifier::waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
}

bool wait_until_stopped(core::Clock& clock, std::chrono::steady_clock::time_point deadline,
                        std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    // Nobody can notify this local condition and its predicate is never true, so the wait ends at
    // the deadline or on a stop. The result is true when no stop was requested, which means the
    // time ran out normally.
    clock.wait_until(never, lock, deadline, stop, [] { return false; });
    return !stop.stop_requested();
}

bool wait_for_stopped(core::Clock& clock, std::chrono::nanoseconds timeout, std::stop_token stop) {
    return wait_until_stopped(
        clock,
        clock.monotonic() +
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(timeout),
        stop);
}

}  // namespace velmora::engine
