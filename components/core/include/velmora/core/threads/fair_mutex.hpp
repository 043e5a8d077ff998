#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace velmora::core {

// A mutex handed over first come, first served: whoever asked first gets it next, so a caller
// that keeps taking it again at once (one transaction after another) cannot pass one that waits
// (std::mutex promises no order). Usable with std::unique_lock and std::lock_guard.
class FairMutex {
  public:
    FairMutex() = default;
    FairMutex(const FairMutex&) = delete;
    FairMutex& operator=(const FairMutex&) = delete;

    // Waits in line for the mutex.
    void lock();
    // Takes the mutex when it is free and nobody waits; never waits.
    bool try_lock();
    // Hands the mutex to the first in line, or leaves it free.
    void unlock();
    // How many callers wait in line for it at this moment.
    int waiting() const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable turn_;
    // Tickets in the order they were drawn; the holder's is `serving_`, and the mutex is free when
    // every drawn ticket has been served.
    std::uint64_t next_ticket_ = 0;
    std::uint64_t serving_ = 0;
};

}  // namespace velmora::core
