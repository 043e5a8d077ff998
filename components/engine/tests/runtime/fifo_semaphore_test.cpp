#include "velmora/engine/runtime/fifo_semaphore.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora::engine {
namespace {

// Waits (without sleeping for a set time) until `cond` holds.
template <class F>
void spin_until(F cond) {
    while (!cond()) {
        std::this_thread::yield();
    }
}

TEST(FifoSemaphoreTest, PermitsAreCountedAndGivenBackByScope) {
    FifoSemaphore slots(3);
    {
        auto a = acquire_permit(slots);
        auto b = acquire_permit(slots);
        auto c = acquire_permit(slots);
        EXPECT_TRUE(a && b && c);
        EXPECT_EQ(slots.available(), 0u);
        EXPECT_FALSE(slots.try_acquire());
    }
    EXPECT_EQ(slots.available(), 3u);
}

TEST(FifoSemaphoreTest, WaitersAreServedInArrivalOrder) {
    FifoSemaphore slots(1);
    ASSERT_TRUE(slots.acquire());
    std::mutex order_mutex;
    std::vector<int> order;
    std::vector<std::jthread> waiters;
    for (int i = 0; i < 5; ++i) {
        waiters.emplace_back([&, i] {
            slots.acquire();
            {
                std::lock_guard lock(order_mutex);
                order.push_back(i);
            }
            slots.release();
        });
        // The next waiter arrives only once this one is in line.
        spin_until([&] { return slots.waiting() == static_cast<std::size_t>(i + 1); });
    }
    // A newcomer that asks while others wait does not jump the line.
    EXPECT_FALSE(slots.try_acquire());
    slots.release();
    waiters.clear();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(slots.available(), 1u);
}

TEST(FifoSemaphoreTest, StoppedWaiterLeavesTheLineWithoutAPermit) {
    FifoSemaphore slots(1);
    ASSERT_TRUE(slots.acquire());
    std::stop_source stop;
    std::atomic<int> got{-1};
    std::jthread waiter([&] { got = slots.acquire(stop.get_token()) ? 1 : 0; });
    spin_until([&] { return slots.waiting() == 1; });
    stop.request_stop();
    waiter.join();
    EXPECT_EQ(got, 0);
    EXPECT_EQ(slots.waiting(), 0u);
    slots.release();
    EXPECT_EQ(slots.available(), 1u);
}

TEST(FifoSemaphoreTest, GrantedButNotYetRunningWaiterDoesNotBlockLaterOnes) {
    // A permit handed to a waiter that has not woken yet must not leave a free permit unusable.
    FifoSemaphore slots(2);
    ASSERT_TRUE(slots.acquire());
    ASSERT_TRUE(slots.acquire());
    std::jthread first([&] {
        slots.acquire();
        slots.release();
    });
    spin_until([&] { return slots.waiting() == 1; });
    slots.release();  // to `first`
    slots.release();  // free
    auto permit = acquire_permit(slots);
    EXPECT_TRUE(permit);
}

}  // namespace
}  // namespace velmora::engine
