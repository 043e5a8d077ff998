/*
 * Checks that sleeping on a manual clock moves its wall and monotonic time together without
 * waiting, and that a stop request makes a sleep return false on both the manual and the system
 * clock.
 */
#include "velmora/core/clock.hpp"

#include <gtest/gtest.h>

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

TEST(SystemClock, SleepEndsEarlyWhenStopped) {
    std::stop_source stop;
    std::jthread stopper([&] {
        std::this_thread::sleep_for(20ms);
        stop.request_stop();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(system_clock().sleep_for(30s, stop.get_token()));
    // The stop comes after about 20 ms; 10 s leaves a slow machine room yet stays well under the
    // 30 s of a missed stop.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

}  // namespace
}  // namespace velmora::core
