#pragma once

#include <condition_variable>
#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <stop_token>

namespace velmora::engine {

// A counting semaphore whose waiters are served first come, first served: a permit that is
// given back goes to the longest waiter, never to a newcomer that happens to ask at that
// moment (std::counting_semaphore promises no such order).
class FifoSemaphore {
  public:
    explicit FifoSemaphore(std::size_t permits);
    FifoSemaphore(const FifoSemaphore&) = delete;
    FifoSemaphore& operator=(const FifoSemaphore&) = delete;

    // Takes one permit, waiting in line for it; false when `stop` fired before it was granted
    // (then nothing is held).
    bool acquire(std::stop_token stop = {});
    // Takes one permit when one is free and nobody waits; never waits.
    bool try_acquire();
    // Gives one permit back: to the first waiter in line, or to the free count.
    void release();

    std::size_t available() const;
    std::size_t waiting() const;

  private:
    struct Waiter {
        bool granted = false;
    };
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::size_t free_;
    std::size_t ungranted_ = 0;
    std::list<Waiter> line_;
};

// One permit held for a scope.
class SemaphorePermit {
  public:
    SemaphorePermit() = default;
    explicit SemaphorePermit(FifoSemaphore& semaphore) : semaphore_(&semaphore) {}
    SemaphorePermit(SemaphorePermit&& other) noexcept : semaphore_(other.semaphore_) {
        other.semaphore_ = nullptr;
    }
    SemaphorePermit& operator=(SemaphorePermit&& other) noexcept;
    SemaphorePermit(const SemaphorePermit&) = delete;
    SemaphorePermit& operator=(const SemaphorePermit&) = delete;
    ~SemaphorePermit() { reset(); }

    explicit operator bool() const { return semaphore_ != nullptr; }
    void reset();

  private:
    FifoSemaphore* semaphore_ = nullptr;
};

// Waits in line for a permit; an empty permit when `stop` fired first.
SemaphorePermit acquire_permit(FifoSemaphore& semaphore, std::stop_token stop = {});

}  // namespace velmora::engine
