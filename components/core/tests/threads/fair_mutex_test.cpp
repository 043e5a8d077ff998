#include "velmora/core/threads/fair_mutex.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
    ASSERT_FALSE(queue.try_lock());  // held, nobody waiting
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
    EXPECT_FALSE(queue.try_lock());  // held, six waiting
    EXPECT_EQ(queue.waiting(), 6);
    queue.unlock();
    waiters.clear();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    // Nobody holds it or waits for it any more.
    EXPECT_EQ(queue.waiting(), 0);
    EXPECT_TRUE(queue.try_lock());
    queue.unlock();
}

// Each hand-over must wake the caller whose turn it is, whichever of the waiters the system
// would wake first: with threads that take it again at once, a hand-over that wakes only one
// waiter soon wakes the wrong one, and everyone waits for ever.
TEST(FairMutex, EveryTurnIsHandedOverUnderContention) {
    FairMutex queue;
    std::atomic<int> finished{0};
    long counter = 0;
    constexpr int kThreads = 6;
    constexpr int kRounds = 2000;
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                std::lock_guard guard(queue);
                ++counter;
            }
            ++finished;
        });
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (finished < kThreads && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (finished < kThreads) {
        // The waiters can never be woken: say so and end here, as joining them would hang.
        std::fprintf(stderr, "FairMutex: %d of %d threads still wait after 30 s\n",
                     kThreads - finished.load(), kThreads);
        std::fflush(stderr);
        std::_Exit(1);
    }
    threads.clear();
    EXPECT_EQ(counter, long{kThreads} * kRounds);
    EXPECT_EQ(queue.waiting(), 0);
}

}  // namespace
}  // namespace velmora::core
