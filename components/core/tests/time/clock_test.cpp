#include "velmora/core/time/clock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace velmora::core {
namespace {

using namespace std::chrono_literals;

TEST(ManualClock, SleepAdvancesBothClocksWithoutBlocking) {
    ManualClock clock;
    const auto wall = clock.now();
    const auto mono = clock.monotonic();
    EXPECT_TRUE(clock.sleep_for(90s));
    EXPECT_EQ(clock.now() - wall, 90s);
    EXPECT_EQ(clock.monotonic() - mono, 90s);
    EXPECT_EQ(clock.slept(), 90s);
    clock.set_now_secs(86'400);
    EXPECT_EQ(clock.now_secs(), 86'400);
}

TEST(ManualClock, StoppedSleepDoesNotAdvance) {
    ManualClock clock;
    std::stop_source stop;
    stop.request_stop();
    const auto before = clock.now();
    EXPECT_FALSE(clock.sleep_for(5s, stop.get_token()));
    EXPECT_EQ(clock.now(), before);
}

// A thread parked until a deadline is woken by the step of the clock that reaches it, not by the
// steps before: other threads pacing themselves on the same clock step it all the time.
TEST(ManualClock, WaitersWakeAtTheirDeadlineNotAtEveryStep) {
    ManualClock clock;
    std::mutex mutex;
    std::condition_variable_any wake;
    std::atomic<int> looks{0};
    std::atomic<bool> done{false};
    std::jthread waiter([&] {
        std::unique_lock lock(mutex);
        clock.wait_until(wake, lock, clock.monotonic() + 30s, {}, [&] {
            ++looks;
            return false;
        });
        done = true;
    });
    while (clock.waiting() == 0)
        std::this_thread::yield();
    std::this_thread::sleep_for(20ms);  // its first looks, as it parks
    const int parked = [&] {
        std::lock_guard lock(mutex);
        return looks.load();
    }();
    for (int i = 0; i < 29; ++i) {
        clock.sleep_for(1s);
        clock.advance(0s);
        std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(done);
    EXPECT_EQ(looks.load(), parked);
    clock.sleep_for(1s);
    waiter.join();
    EXPECT_TRUE(done);
}

TEST(SystemClock, SleepEndsEarlyWhenStopped) {
    std::stop_source stop;
    std::jthread stopper([&] {
        std::this_thread::sleep_for(20ms);
        stop.request_stop();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(system_clock().sleep_for(30s, stop.get_token()));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

}  // namespace
}  // namespace velmora::core
