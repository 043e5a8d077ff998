/*
 * Paces requests by reserving start times on a shared timeline. wait_for_slot moves the limit's
 * next start forward while it holds the queue, then sleeps outside the queue until its own start,
 * so others can reserve meanwhile. A random draw varies the spacing, and a caller stopped while
 * waiting gets false.
 */
#include "velmora/stores/limit/rate_limit.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <random>

namespace velmora::stores {
namespace {

class ThreadJitter final : public Jitter {
  public:
    double draw() override {
        // One generator per thread lets the shared ThreadJitter be drawn from without a lock.
        thread_local std::mt19937_64 generator{std::random_device{}()};
        thread_local std::uniform_real_distribution<double> uniform(0.0, 1.0);
        return uniform(generator);
    }
};

std::chrono::nanoseconds from_seconds(double seconds) {
    return std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(seconds * 1e9)));
}

}  // namespace

Jitter& thread_jitter() {
    static ThreadJitter jitter;
    return jitter;
}

RateLimit::RateLimit(double per_minute, core::Clock& clock, Jitter& jitter)
    : next_(clock.monotonic()), per_minute_(per_minute), clock_(clock), jitter_(jitter) {}

std::chrono::steady_clock::time_point RateLimit::next() {
    std::lock_guard guard(queue_);
    return next_;
}

// At 10 per minute, speed 1 gives 60 / 10 = 6 s; speed 0 is raised to 0.1 and gives 60 s. The rate
// must be above zero.
std::chrono::nanoseconds pacing_interval(double per_minute, double speed) {
    // A speed that is not a number paces as slowly as allowed.
    const double s = std::isnan(speed) ? 0.1 : std::clamp(speed, 0.1, 2.0);
    return from_seconds(60.0 / (s * per_minute));
}

bool wait_for_slot(RateLimit& limit, double speed, bool catch_up, std::stop_token stop) {
    const auto interval = pacing_interval(limit.per_minute_, speed);
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point before;
    std::chrono::steady_clock::time_point after;
    {
        std::lock_guard guard(limit.queue_);
        before = limit.next_;
        start = std::max(limit.next_, limit.clock_.monotonic());
        double u = limit.jitter_.draw();
        // Written as a negation so that a NaN draw also becomes 0.
        if (!(u >= 0.0 && u < 1.0)) {
            u = 0.0;
        }
        // The factor runs from 0.85 up to 1.15, so a 6 s interval becomes 5.1 to 6.9 s.
        const double factor = 0.85 + u * 0.3;
        const double seconds = std::chrono::duration<double>(interval).count() * factor;
        limit.next_ = start + from_seconds(seconds);
        after = limit.next_;
        if (catch_up) {
            // Catching up lets this caller start up to four intervals early, but not before now:
            // with 6 s intervals, a slot 30 s away is taken after 6 s. next_ still advances in
            // full. The epoch test keeps the subtraction from going below zero.
            const auto ahead = 4 * interval;
            if (start.time_since_epoch() >= ahead) {
                start = std::max(start - ahead, limit.clock_.monotonic());
            }
        }
    }
    const auto wait = start - limit.clock_.monotonic();
    const bool go = wait <= std::chrono::nanoseconds::zero() ? !stop.stop_requested()
                                                             : limit.clock_.sleep_for(wait, stop);
    if (!go) {
        // The slot was not used: give it back unless a later caller is already scheduled after it.
        std::lock_guard guard(limit.queue_);
        if (limit.next_ == after) {
            limit.next_ = before;
        }
    }
    return go;
}

}  // namespace velmora::stores
