/*
 * Tests three ways to sleep: Notifier, PermitNotifier and wait_for_stopped. With Notifier a thread
 * arms a ticket, looks for work and then waits on the ticket, so a notify in between is not lost;
 * PermitNotifier has no ticket and keeps one early notify as a permit. Where a sleeping thread is
 * needed, it is a helper, and the test thread watches the waiting count before it notifies, stops
 * or steps the manual clock.
 */
#include "velmora/engine/runtime/notifier.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace velmora::engine {
namespace {

using namespace std::chrono_literals;

template <class F>
void spin_until(F cond) {
    // There is no time limit: if the condition never holds, the test hangs.
    while (!cond()) {
        std::this_thread::yield();
    }
}

TEST(NotifierTest, NotifyWithNobodyArmedStoresNothing) {
    core::ManualClock clock;
    Notifier wake;
    wake.notify_all();
    // Armed after the notify, so that notify does not count for this ticket.
    auto ticket = wake.arm();
    std::atomic<int> woken{-1};
    std::jthread waiter([&] { woken = wake.wait_for(ticket, clock, 30s) ? 1 : 0; });
    // The step must come after the waiter has set its deadline, or the 30 s would count from the
    // later time.
    spin_until([&] { return clock.waiting() == 1; });
    clock.advance(30s);
    waiter.join();
    EXPECT_EQ(woken, 0);  // it slept its full 30 s
}

TEST(NotifierTest, NotifyBetweenArmAndWaitEndsTheWaitAtOnce) {
    core::ManualClock clock;
    Notifier wake;
    auto ticket = wake.arm();
    wake.notify_all();  // after the look for work, before the wait
    EXPECT_TRUE(wake.wait_for(ticket, clock, 30s));
    // Time has not moved, so the wait did not end by its deadline.
    EXPECT_EQ(clock.monotonic().time_since_epoch(), 0s);
}

TEST(NotifierTest, AsleepCountsTheWaitersNoNotifyHasReached) {
    core::ManualClock clock;
    Notifier wake;
    auto first = wake.arm();
    std::jthread sleeper([&] { (void)wake.wait_for(first, clock, 30s); });  // ends either way
    spin_until([&] { return clock.waiting() == 1; });
    EXPECT_EQ(wake.asleep(), 1u);
    wake.notify_all();
    // Reached, though it may not have left the wait yet.
    EXPECT_EQ(wake.asleep(), 0u);
    sleeper.join();

    // A wait armed before a notify never sleeps; one armed after it does, until its deadline.
    auto stale = wake.arm();
    wake.notify_all();
    EXPECT_TRUE(wake.wait_for(stale, clock, 30s));
    EXPECT_EQ(wake.asleep(), 0u);
    auto fresh = wake.arm();
    std::jthread timed([&] { (void)wake.wait_for(fresh, clock, 30s); });  // ends either way
    spin_until([&] { return clock.waiting() == 1; });
    EXPECT_EQ(wake.asleep(), 1u);
    clock.advance(30s);
    timed.join();
    EXPECT_EQ(wake.asleep(), 0u);
}

TEST(NotifierTest, OneNotifyWakesEveryWaiter) {
    core::ManualClock clock;
    Notifier wake;
    std::atomic<int> woken{0};
    std::vector<std::jthread> waiters;
    for (int i = 0; i < 4; ++i) {
        waiters.emplace_back([&] {
            auto ticket = wake.arm();
            if (wake.wait_for(ticket, clock, 30s)) {
                ++woken;
            }
        });
    }
    spin_until([&] { return wake.waiting() == 4; });
    wake.notify_all();
    // Clearing joins the threads, so woken has its last value when it is read.
    waiters.clear();
    EXPECT_EQ(woken, 4);
}

TEST(NotifierTest, StopEndsTheWait) {
    core::ManualClock clock;
    Notifier wake;
    std::stop_source stop;
    std::atomic<int> woken{-1};
    std::jthread waiter(
        [&] { woken = wake.wait_for(wake.arm(), clock, 30s, stop.get_token()) ? 1 : 0; });
    spin_until([&] { return wake.waiting() == 1; });
    stop.request_stop();
    waiter.join();
    // A stop gives false, the same as a deadline.
    EXPECT_EQ(woken, 0);
}

TEST(PermitNotifierTest, AWakeBeforeTheWaitIsKeptOnce) {
    core::ManualClock clock;
    PermitNotifier wake;
    wake.notify();
    wake.notify();
    // Takes the permit without sleeping; nothing steps the clock here.
    EXPECT_TRUE(wake.wait_for(clock, 60s));
    // The two notifies made one permit: the next wait runs its time out.
    std::atomic<int> woken{-1};
    std::jthread waiter([&] { woken = wake.wait_for(clock, 60s) ? 1 : 0; });
    spin_until([&] { return clock.waiting() == 1; });
    clock.advance(60s);
    waiter.join();
    EXPECT_EQ(woken, 0);
}

TEST(PermitNotifierTest, NotifyWakesAWaiter) {
    core::ManualClock clock;
    PermitNotifier wake;
    std::atomic<int> woken{-1};
    std::jthread waiter([&] { woken = wake.wait_for(clock, 60s) ? 1 : 0; });
    spin_until([&] { return wake.waiting() == 1; });
    wake.notify();
    waiter.join();
    EXPECT_EQ(woken, 1);
}

TEST(TimedWaitTest, WaitsUntilTheClockIsSteppedOrStopped) {
    core::ManualClock clock;
    std::stop_source stop;
    std::atomic<int> result{-1};
    std::jthread sleeper([&] { result = wait_for_stopped(clock, 20s, stop.get_token()) ? 1 : 0; });
    spin_until([&] { return clock.waiting() == 1; });
    clock.advance(19s);
    // -1 means the wait has not returned: one second of the 20 is left.
    EXPECT_EQ(result, -1);
    EXPECT_EQ(clock.waiting(), 1u);
    clock.advance(1s);
    sleeper.join();
    // Here true means that the whole time passed; a stop gives false.
    EXPECT_EQ(result, 1);

    // The same stop source serves again, as no stop was requested in the first part.
    std::jthread stopped([&] { result = wait_for_stopped(clock, 20s, stop.get_token()) ? 1 : 0; });
    spin_until([&] { return clock.waiting() == 1; });
    stop.request_stop();
    stopped.join();
    EXPECT_EQ(result, 0);
}

TEST(TimedWaitTest, RealClockWaitEndsOnStop) {
    std::stop_source stop;
    std::atomic<int> result{-1};
    std::jthread sleeper(
        [&] { result = wait_for_stopped(core::system_clock(), 1h, stop.get_token()) ? 1 : 0; });
    // The stop may come before or after the sleeper begins to wait; both orders must end in 0,
    // long before the hour is up.
    stop.request_stop();
    sleeper.join();
    EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace velmora::engine
