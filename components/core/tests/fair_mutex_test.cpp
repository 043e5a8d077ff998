#include "velmora/core/fair_mutex.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace velmora::core {
namespace {

TEST(FairMutex, WaitersAreServedInArrivalOrder) {
    FairMutex queue;
    std::mutex order_mutex;
    std::vector<int> order;
    queue.lock();
    std::vector<std::jthread> waiters;
    for (int i = 0; i < 6; ++i) {
        waiters.emplace_back([&, i] {
            std::lock_guard guard(queue);
            std::lock_guard record(order_mutex);
            order.push_back(i);
        });
        // Let waiter i take its place in the queue before the next one arrives.
        while (queue.waiting() != i + 1) {
            std::this_thread::yield();
        }
    }
    queue.unlock();
    waiters.clear();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    // Nobody holds it or waits for it any more.
    EXPECT_EQ(queue.waiting(), 0);
    EXPECT_TRUE(queue.try_lock());
    queue.unlock();
}

}  // namespace
}  // namespace velmora::core
