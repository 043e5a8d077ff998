#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>

namespace velmora::core {

// The outside world's time, injected everywhere time matters so that tests can pin it.
// `now` is wall time (Unix time), `monotonic` never goes back, and `sleep_for` waits on the
// monotonic clock and returns early (false) when the stop token is triggered.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::chrono::system_clock::time_point now() const = 0;
    virtual std::chrono::steady_clock::time_point monotonic() const = 0;
    virtual bool sleep_for(std::chrono::nanoseconds duration, std::stop_token stop = {}) = 0;

    // Wall time in whole Unix seconds.
    std::int64_t now_secs() const;
};

// The real clocks of the computer.
class SystemClock final : public Clock {
public:
    std::chrono::system_clock::time_point now() const override;
    std::chrono::steady_clock::time_point monotonic() const override;
    bool sleep_for(std::chrono::nanoseconds duration, std::stop_token stop = {}) override;
};

// The process-wide real clock.
Clock& system_clock();

// A clock that only moves when told to. `sleep_for` does not block: it advances both clocks by the
// duration (so code that paces itself runs instantly in tests) unless the token is already stopped.
class ManualClock final : public Clock {
public:
    explicit ManualClock(std::chrono::system_clock::time_point start =
                             std::chrono::system_clock::time_point{std::chrono::seconds{1'700'000'000}});

    std::chrono::system_clock::time_point now() const override;
    std::chrono::steady_clock::time_point monotonic() const override;
    bool sleep_for(std::chrono::nanoseconds duration, std::stop_token stop = {}) override;

    void advance(std::chrono::nanoseconds duration);
    void set_now(std::chrono::system_clock::time_point wall);
    void set_now_secs(std::int64_t unix_secs);
    // Total time that sleep_for has advanced the clock by.
    std::chrono::nanoseconds slept() const;

private:
    mutable std::mutex mutex_;
    std::chrono::system_clock::time_point wall_;
    std::chrono::steady_clock::time_point mono_{};
    std::chrono::nanoseconds slept_{0};
};

}  // namespace velmora::core
