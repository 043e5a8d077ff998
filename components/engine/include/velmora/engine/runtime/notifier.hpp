#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>

#include "velmora/core/time/clock.hpp"

namespace velmora::engine {

// A wake-up for every waiter at once that stores nothing for later: a notify with nobody
// armed changes nothing for a wait that is armed afterwards.
//
// A waiter arms first, then looks for work, then waits with its ticket:
//
//     auto ticket = wake.arm();
//     if (auto job = find_work()) { ... continue; }
//     wake.wait_for(ticket, clock, 30s, stop);
//
// A notify that comes after `arm` ends the wait at once, even when it came before the wait
// began, so work announced between the look and the wait is never slept over.
class Notifier {
  public:
    using Ticket = std::uint64_t;

    Notifier() = default;
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    Ticket arm() const;
    // Wakes every armed waiter.
    void notify_all();
    // Until a notify after `ticket` was armed (true), `deadline` on `clock`'s monotonic time or
    // `stop` (false).
    bool wait_until(Ticket ticket, core::Clock& clock,
                    std::chrono::steady_clock::time_point deadline, std::stop_token stop = {});
    bool wait_for(Ticket ticket, core::Clock& clock, std::chrono::nanoseconds timeout,
                  std::stop_token stop = {});
    // The number of threads inside a wait now.
    std::size_t waiting() const;
    // The number of those that no notify has reached since they armed: they sleep until their
    // deadline or their stop.
    std::size_t asleep() const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::uint64_t generation_ = 0;
    std::size_t waiting_ = 0;
    std::size_t asleep_ = 0;
};

// A wake-up that keeps one permit: a notify while nobody waits is kept and ends the next wait
// at once; several notifies before that wait still count as one.
class PermitNotifier {
  public:
    PermitNotifier() = default;
    PermitNotifier(const PermitNotifier&) = delete;
    PermitNotifier& operator=(const PermitNotifier&) = delete;

    void notify();
    // Takes the permit (true) or waits for one until `deadline` or `stop` (false).
    bool wait_until(core::Clock& clock, std::chrono::steady_clock::time_point deadline,
                    std::stop_token stop = {});
    bool wait_for(core::Clock& clock, std::chrono::nanoseconds timeout, std::stop_token stop = {});
    std::size_t waiting() const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    bool permit_ = false;
    std::size_t waiting_ = 0;
};

// Waits until `deadline` on `clock`'s monotonic time; false when `stop` fired first.
bool wait_until_stopped(core::Clock& clock, std::chrono::steady_clock::time_point deadline,
                        std::stop_token stop);
bool wait_for_stopped(core::Clock& clock, std::chrono::nanoseconds timeout, std::stop_token stop);

}  // namespace velmora::engine
