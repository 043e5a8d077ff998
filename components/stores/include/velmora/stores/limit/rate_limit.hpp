#pragma once

#include <chrono>
#include <stop_token>

#include "velmora/core/threads/fair_mutex.hpp"
#include "velmora/core/time/clock.hpp"

namespace velmora::stores {

// Where the pacing's jitter comes from: numbers drawn uniformly from [0, 1).
class Jitter {
  public:
    virtual ~Jitter() = default;
    virtual double draw() = 0;
};

// The default jitter: a random generator of each thread's own.
Jitter& thread_jitter();

// The pacing of one kind of request: a jittered, fair schedule on the monotonic clock.
class RateLimit {
  public:
    // `next` starts at the clock's current time, so the first request goes out at once.
    RateLimit(double per_minute, core::Clock& clock, Jitter& jitter);
    RateLimit(const RateLimit&) = delete;
    RateLimit& operator=(const RateLimit&) = delete;

    double per_minute() const { return per_minute_; }
    // The earliest start of the next request (read under the lock; waits for its turn).
    std::chrono::steady_clock::time_point next();

  private:
    friend bool wait_for_slot(RateLimit&, double, bool, std::stop_token);

    core::FairMutex queue_;
    std::chrono::steady_clock::time_point next_;
    double per_minute_;
    core::Clock& clock_;
    Jitter& jitter_;
};

// The interval between two requests at `per_minute` and `speed` (clamped to [0.1, 2.0]).
std::chrono::nanoseconds pacing_interval(double per_minute, double speed);

// Waits until the limiter lets the next request start. Callers are scheduled in arrival order;
// each moves the schedule on by one interval times a jitter factor in [0.85, 1.15). With
// `catch_up` a request may start up to four intervals ahead of the schedule. The lock is never
// held while sleeping. False when `stop` ended the wait early; the slot is then given back when no
// later caller has been scheduled after it, so a stopped request does not delay the next one.
bool wait_for_slot(RateLimit& limit, double speed, bool catch_up, std::stop_token stop = {});

}  // namespace velmora::stores
