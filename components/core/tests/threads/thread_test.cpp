/*
 * Exercises Thread, a joining thread with a stop token and a chosen stack size. The stack tests
 * start a thread that measures itself through pthread attributes and hands the figure back; the
 * others follow a thread through stopping, joining, moving, detaching and failing to start. Bodies
 * report through atomics, promises or captured locals of the test, so a local must outlive the
 * body that writes to it, which is why most tests join before they read.
 */
#include "velmora/core/threads/thread.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <system_error>
#include <thread>

namespace {

using velmora::core::Thread;

// The stack size the calling thread was started with.
std::size_t own_stack_size() {
    pthread_attr_t attr;
    // A failed query gives 0, a size that no running thread has, so the comparisons in the tests
    // fail instead of passing by accident.
    if (pthread_getattr_np(pthread_self(), &attr) != 0)
        return 0;
    std::size_t size = 0;
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
    return size;
}

// The body writes to seen by reference, so join() has to come before this function returns and
// destroys it.
std::size_t stack_size_of(std::size_t requested) {
    std::promise<std::size_t> seen;
    auto answer = seen.get_future();
    Thread thread(requested, [&] { seen.set_value(own_stack_size()); });
    thread.join();
    return answer.get();
}

// The stack asked for, rounded up to whole pages, is what the thread gets at the least: glibc may
// hand a new thread a larger stack that an ended thread left in its cache.
TEST(Thread, HasAtLeastTheStackItWasGivenRoundedUpToWholePages) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    struct Case {
        std::size_t requested;
        std::size_t expected;
    };
    // The third size is one byte over 3 MiB and must gain a whole page: with 4,096-byte pages,
    // 3,145,729 becomes 3,149,824.
    for (const Case& c : {Case{256 * 1024, 256 * 1024}, Case{1 << 20, 1 << 20},
                          Case{3 * (1 << 20) + 1, 3 * (1 << 20) + page},
                          Case{velmora::core::kBackgroundStack, velmora::core::kBackgroundStack}}) {
        if (c.requested == 0)
            continue;  // a sanitizer build: the system's default, checked below
        EXPECT_GE(stack_size_of(c.requested), c.expected) << c.requested;
    }
}

TEST(Thread, WithoutASizeHasTheSystemDefaultStack) {
    std::size_t plain = 0;
    std::thread([&] { plain = own_stack_size(); }).join();
    // Rules out 0 on both sides, which would make the comparison below succeed although neither
    // size could be read.
    ASSERT_GT(plain, 0u);
    EXPECT_EQ(stack_size_of(0), plain);
}

TEST(Thread, TheBodyCanUseMostOfItsStack) {
    constexpr std::size_t kStack = 512 * 1024;
    std::atomic<bool> done{false};
    Thread thread(kStack, [&] {
        // Touches three quarters of the stack, deepest page first.
        volatile char block[kStack * 3 / 4];
        // 393,216 bytes are written at 96 places, one for each 4,096 bytes. The size is a multiple
        // of the step, so the unsigned i lands exactly on 0; a remainder would make it wrap round
        // and never end the loop. The volatile array keeps the writes from being dropped.
        for (std::size_t i = sizeof block; i > 0; i -= 4096)
            block[i - 1] = 1;
        done = true;
    });
    thread.join();
    EXPECT_TRUE(done);
}

TEST(Thread, TheDestructorAsksTheBodyToStopAndJoinsIt) {
    std::atomic<bool> stopped{false};
    std::atomic<bool> started{false};
    {
        Thread thread(64 * 1024, [&](std::stop_token stop) {
            started = true;
            while (!stop.stop_requested())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // The pause makes a missing join visible: a destructor that only asked for the stop
            // would return while stopped was still false.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            stopped = true;
        });
        // Waits until the body is running, so that the stop meets a loop already under way.
        while (!started)
            std::this_thread::yield();
        EXPECT_TRUE(thread.joinable());
    }
    // Joined: the body's last step happened before the destructor returned.
    EXPECT_TRUE(stopped);
}

TEST(Thread, RequestStopReachesTheBodysTokenAndJoinWaitsForIt) {
    std::atomic<int> rounds{0};
    Thread thread(64 * 1024, [&](std::stop_token stop) {
        while (!stop.stop_requested())
            ++rounds;
    });
    EXPECT_FALSE(thread.get_stop_token().stop_requested());
    // True means that this call made the request; a stop state takes only one.
    EXPECT_TRUE(thread.request_stop());
    EXPECT_TRUE(thread.get_stop_token().stop_requested());
    thread.join();
    EXPECT_FALSE(thread.joinable());
    // Read after join(), so a body still running would show up as a changed count after the pause.
    const int after = rounds;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(rounds, after);
}

TEST(Thread, TakesMoveOnlyBodiesAndRunsThemOnce) {
    auto owned = std::make_unique<int>(41);
    std::atomic<int> seen{0};
    // Owning a unique_ptr makes the lambda impossible to copy, so the body has to be moved all the
    // way into the new thread. Adding instead of assigning exposes a second run, which would give
    // 84.
    Thread thread(64 * 1024, [owned = std::move(owned), &seen] { seen += *owned + 1; });
    thread.join();
    EXPECT_EQ(seen, 42);
}

TEST(Thread, MovingHandsOverTheThreadAndAssigningOverOneStopsAndJoinsIt) {
    std::atomic<bool> first_stopped{false};
    Thread first(64 * 1024, [&](std::stop_token stop) {
        while (!stop.stop_requested())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        first_stopped = true;
    });
    Thread moved(std::move(first));
    EXPECT_FALSE(first.joinable());
    EXPECT_TRUE(moved.joinable());
    // The moved-from object owns no thread, so join() throws instead of waiting.
    EXPECT_THROW(first.join(), std::system_error);

    std::atomic<bool> second_ran{false};
    // The old body loops until it is asked to stop, so an assignment that joined without asking
    // would hang here.
    moved = Thread(64 * 1024, [&] { second_ran = true; });
    EXPECT_TRUE(first_stopped);  // the thread assigned over was stopped and joined
    moved.join();
    EXPECT_TRUE(second_ran);

    Thread empty;
    EXPECT_FALSE(empty.joinable());
    EXPECT_FALSE(empty.request_stop());  // no stop state to stop
}

TEST(Thread, ADetachedThreadRunsToItsEnd) {
    std::promise<void> finished;
    auto done = finished.get_future();
    Thread thread(64 * 1024, [&] { finished.set_value(); });
    thread.detach();
    EXPECT_FALSE(thread.joinable());
    // A detached thread cannot be joined, so the future is the sign that the body ran; the time
    // limit turns a lost thread into a failure instead of a hang.
    EXPECT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(Thread, AStackTooSmallToStartOnIsRefusedWithAnError) {
    // Below the system's least stack size.
    EXPECT_THROW(Thread(1, [] {}), std::system_error);
}

}  // namespace
