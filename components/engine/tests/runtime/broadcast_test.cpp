/*
 * Checks a channel that hands messages to receivers without holding up the sender. A receiver gets
 * what is sent after it subscribed, in order; if it falls behind by more than the capacity, it is
 * told how many messages it lost and goes on from the oldest one still held. Timed waits run on a
 * manual clock, so a helper thread has to act while the receiver sleeps.
 */
#include "velmora/engine/runtime/broadcast.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace velmora::engine {
namespace {

using namespace std::chrono_literals;
using Status = Received<int>::Status;

TEST(BroadcastTest, EveryReceiverSeesEveryLaterMessageInOrder) {
    Broadcast<int> channel(512);
    channel.send(0);  // nobody subscribed: dropped
    auto a = channel.subscribe();
    channel.send(1);
    auto b = channel.subscribe();
    channel.send(2);
    EXPECT_EQ(*a.try_receive().value, 1);
    EXPECT_EQ(*a.try_receive().value, 2);
    EXPECT_EQ(a.try_receive().status, Status::timeout);
    EXPECT_EQ(*b.try_receive().value, 2);
    EXPECT_EQ(b.try_receive().status, Status::timeout);
}

TEST(BroadcastTest, SlowReceiverIsToldHowManyItMissedThenGoesOnWithTheOldestHeld) {
    Broadcast<int> channel(512);
    auto slow = channel.subscribe();
    for (int i = 0; i < 600; ++i) {
        channel.send(i);  // never blocks
    }
    auto got = slow.try_receive();
    EXPECT_EQ(got.status, Status::lagged);
    // 600 sent less the 512 held leaves 88 lost, the values 0 to 87.
    EXPECT_EQ(got.missed, 88u);
    EXPECT_EQ(*slow.try_receive().value, 88);
    // Starts at 1 for the value 88 already taken; 89 to 599 are still to come.
    int count = 1;
    while (slow.try_receive().status == Status::value) {
        ++count;
    }
    EXPECT_EQ(count, 512);
}

TEST(BroadcastTest, ReceiveWaitsForAMessageTheDeadlineOrStop) {
    core::ManualClock clock;
    Broadcast<int> channel(4);
    auto receiver = channel.subscribe();
    std::jthread sender([&] {
        while (clock.waiting() == 0) {
            std::this_thread::yield();
        }
        channel.send(7);
    });
    auto got = receiver.receive_for(clock, 10s);
    EXPECT_EQ(got.status, Status::value);
    EXPECT_EQ(*got.value, 7);
    sender.join();

    std::jthread stepper([&] {
        while (clock.waiting() == 0) {
            std::this_thread::yield();
        }
        // Stepped before the wait began, the clock would stand still afterwards and the deadline
        // would not come.
        clock.advance(10s);
    });
    EXPECT_EQ(receiver.receive_for(clock, 10s).status, Status::timeout);
    stepper.join();

    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(receiver.receive_for(clock, 10s, stop.get_token()).status, Status::stopped);
}

TEST(BroadcastTest, ReceiversAreCounted) {
    Broadcast<int> channel(8);
    {
        auto a = channel.subscribe();
        // The moved-from receiver must not be counted as a second one.
        auto moved = std::move(a);
        EXPECT_EQ(channel.receivers(), 1u);
    }
    EXPECT_EQ(channel.receivers(), 0u);
}

}  // namespace
}  // namespace velmora::engine
