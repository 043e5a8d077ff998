#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace velmora::stores {

// A lock that serves its callers strictly in the order in which they asked for it (a ticket lock):
// nobody can overtake a caller that is already waiting. Meets BasicLockable.
class FairQueue {
  public:
    void lock();
    void unlock();

    // The holder plus every caller waiting (for tests and diagnostics).
    std::size_t queued() const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable turn_;
    std::uint64_t next_ticket_ = 0;
    std::uint64_t serving_ = 0;
};

}  // namespace velmora::stores
