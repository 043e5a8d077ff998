#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <vector>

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

    // Waits on `wake` (with `lock` held on entry and on return) until `ready()` is true, the
    // monotonic clock reaches `deadline` or `stop` is requested; answers `ready()`. Whoever
    // changes what `ready` looks at does so under the same mutex and then notifies `wake`.
    // The real clock waits for real; a manual clock waits until it is moved past the deadline.
    virtual bool wait_until(std::condition_variable_any& wake, std::unique_lock<std::mutex>& lock,
                            std::chrono::steady_clock::time_point deadline, std::stop_token stop,
                            const std::function<bool()>& ready) = 0;

    // Wall time in whole Unix seconds.
    std::int64_t now_secs() const;
};

// The real clocks of the computer.
class SystemClock final : public Clock {
  public:
    std::chrono::system_clock::time_point now() const override;
    std::chrono::steady_clock::time_point monotonic() const override;
    bool sleep_for(std::chrono::nanoseconds duration, std::stop_token stop = {}) override;
    bool wait_until(std::condition_variable_any& wake, std::unique_lock<std::mutex>& lock,
                    std::chrono::steady_clock::time_point deadline, std::stop_token stop,
                    const std::function<bool()>& ready) override;
};

// The process-wide real clock.
Clock& system_clock();

// A clock that only moves when told to. `sleep_for` does not block: it advances both clocks by the
// duration (so code that paces itself runs instantly in tests) unless the token is already stopped.
// `wait_until` does block: it returns when `ready()` holds, the stop token fires or a call to
// `advance`/`set_now` moves the monotonic clock to the deadline; `waiting()` tells a test how many
// threads are parked in it, so the test can step the clock once they are.
class ManualClock final : public Clock {
  public:
    explicit ManualClock(
        std::chrono::system_clock::time_point start = std::chrono::system_clock::time_point{
            std::chrono::seconds{1'700'000'000}});

    std::chrono::system_clock::time_point now() const override;
    std::chrono::steady_clock::time_point monotonic() const override;
    bool sleep_for(std::chrono::nanoseconds duration, std::stop_token stop = {}) override;
    bool wait_until(std::condition_variable_any& wake, std::unique_lock<std::mutex>& lock,
                    std::chrono::steady_clock::time_point deadline, std::stop_token stop,
                    const std::function<bool()>& ready) override;

    // Moves both clocks forward and wakes the threads parked in `wait_until` whose deadline it
    // reaches. The others have nothing to see in the clock: what they wait for is told through
    // their own condition variable.
    void advance(std::chrono::nanoseconds duration);
    void set_now(std::chrono::system_clock::time_point wall);
    void set_now_secs(std::int64_t unix_secs);
    // Total time that sleep_for has advanced the clock by.
    std::chrono::nanoseconds slept() const;
    // The number of threads parked in `wait_until`.
    std::size_t waiting() const;

  private:
    struct Waiter {
        std::condition_variable_any* wake;
        std::mutex* mutex;
        std::chrono::steady_clock::time_point deadline;
    };
    // Wakes the waiters whose deadline the monotonic clock has reached.
    void wake_due_waiters();

    mutable std::mutex waiters_mutex_;
    std::vector<Waiter> waiters_;
    mutable std::mutex mutex_;
    std::chrono::system_clock::time_point wall_;
    std::chrono::steady_clock::time_point mono_{};
    std::chrono::nanoseconds slept_{0};
};

}  // namespace velmora::core
