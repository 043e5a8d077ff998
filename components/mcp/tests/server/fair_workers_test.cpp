#include "server/fair_workers.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora::mcp {
namespace {

using namespace std::chrono_literals;

// A time source moved by hand (the items pass their own length), so waits and lengths are exact.
struct ManualTime {
    std::atomic<std::int64_t> ns{1'000'000'000};
    void pass(std::chrono::nanoseconds d) { ns += d.count(); }
    FairWorkers::Options options(unsigned threads, unsigned reserved, unsigned fresh_reserved = 0) {
        return {.threads = threads,
                .reserved = reserved,
                .fresh_reserved = fresh_reserved,
                .light_cost = std::chrono::milliseconds(10),
                .clock =
                    [this] {
                        return std::chrono::steady_clock::time_point(
                            std::chrono::nanoseconds(ns.load()));
                    },
                .cost_clock = [this] { return std::chrono::nanoseconds(ns.load()); }};
    }
};

// A gate an item waits at until the test opens it.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int waiting = 0;

    void pass() {
        std::unique_lock lock(mutex);
        ++waiting;
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
    }
    void wait_for_one() {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 30s, [&] { return waiting > 0; }));
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

// The names of the items in the order they ran.
struct RunOrder {
    std::mutex mutex;
    std::vector<std::string> names;
    std::promise<void> all;
    std::size_t expected = 0;

    void ran(const std::string& name) {
        std::lock_guard lock(mutex);
        names.push_back(name);
        if (names.size() == expected) {
            all.set_value();
        }
    }
};

// Waits until no item runs: each has returned and its time is counted. An item that has told the
// test it ran may still be inside what it told with, which its caller must keep until then.
void wait_until_idle(const FairWorkers& workers) {
    for (auto end = std::chrono::steady_clock::now() + 30s;
         workers.running() > 0 && std::chrono::steady_clock::now() < end;) {
        std::this_thread::yield();
    }
    ASSERT_EQ(workers.running(), 0u);
}

// Runs one item on `lane` that costs `cost`, and waits until its time is counted.
void run_one(FairWorkers& workers, const std::shared_ptr<FairWorkers::Lane>& lane, ManualTime& time,
             std::chrono::nanoseconds cost) {
    std::promise<void> done;
    workers.submit(lane, [&](bool) {
        time.pass(cost);
        done.set_value();
    });
    ASSERT_EQ(done.get_future().wait_for(30s), std::future_status::ready);
    wait_until_idle(workers);
}

// Runs, one after the other on the only thread, the items of `lanes` queued in that order while
// a held item keeps the thread, `waits[i]` passing after the i-th is queued; the names in the
// order they ran.
std::vector<std::string> order_of(
    FairWorkers& workers, ManualTime& time,
    const std::vector<std::pair<std::string, std::shared_ptr<FairWorkers::Lane>>>& lanes,
    const std::vector<std::chrono::nanoseconds>& waits) {
    Gate gate;
    workers.submit(workers.lane(), [&](bool) { gate.pass(); });
    gate.wait_for_one();
    RunOrder order;
    order.expected = lanes.size();
    for (std::size_t i = 0; i < lanes.size(); ++i) {
        workers.submit(lanes[i].second, [&, name = lanes[i].first](bool) { order.ran(name); });
        time.pass(waits[i]);
    }
    gate.release();
    EXPECT_EQ(order.all.get_future().wait_for(30s), std::future_status::ready);
    // The last item is still inside `order` when it has told that it ran.
    wait_until_idle(workers);
    return order.names;
}

TEST(FairWorkers, AShortCallGoesBeforeLongOnesThatCameAsEarly) {
    ManualTime time;
    FairWorkers workers(time.options(1, 0));
    auto long_lane = workers.lane();
    auto short_lane = workers.lane();
    auto fresh = workers.lane();
    run_one(workers, long_lane, time, 2s);
    run_one(workers, short_lane, time, 1ms);
    // A new lane counts as short too.
    EXPECT_EQ(
        order_of(workers, time, {{"long", long_lane}, {"short", short_lane}, {"fresh", fresh}},
                 {0ms, 0ms, 10ms}),
        (std::vector<std::string>{"fresh", "short", "long"}));
}

TEST(FairWorkers, ALongCallThatHasWaitedLongEnoughGoesBeforeAFreshShortOne) {
    ManualTime time;
    FairWorkers workers(time.options(1, 0));
    auto long_lane = workers.lane();
    auto short_lane = workers.lane();
    run_one(workers, long_lane, time, 1s);
    run_one(workers, short_lane, time, 1ms);
    // Waited five times its length, against a short call that waited its own length.
    EXPECT_EQ(order_of(workers, time, {{"long", long_lane}, {"short", short_lane}}, {5s, 1ms}),
              (std::vector<std::string>{"long", "short"}));
    // Waited no more than its length, against the same.
    EXPECT_EQ(order_of(workers, time, {{"long", long_lane}, {"short", short_lane}}, {500ms, 1ms}),
              (std::vector<std::string>{"short", "long"}));
}

TEST(FairWorkers, TheReservedThreadsTakeOnlyLanesWhoseItemsAreShort) {
    ManualTime time;
    FairWorkers workers(time.options(2, 1));
    auto light = workers.lane();
    auto slow = workers.lane();
    auto unknown = workers.lane();
    auto other = workers.lane();
    run_one(workers, light, time, 1ms);
    run_one(workers, slow, time, 2s);

    // A long item takes the one thread that items not known as light may have.
    Gate gate;
    workers.submit(other, [&](bool) { gate.pass(); });
    gate.wait_for_one();
    // Neither a lane known to be slow nor one not known yet gets the reserved thread...
    std::atomic<int> started{0};
    std::promise<void> slow_done;
    std::promise<void> unknown_done;
    workers.submit(slow, [&](bool) {
        ++started;
        slow_done.set_value();
    });
    workers.submit(unknown, [&](bool) {
        ++started;
        unknown_done.set_value();
    });
    // ...while a short lane's item runs on it at once.
    std::promise<void> light_done;
    workers.submit(light, [&](bool) { light_done.set_value(); });
    ASSERT_EQ(light_done.get_future().wait_for(30s), std::future_status::ready);
    EXPECT_EQ(started, 0);
    EXPECT_EQ(workers.waiting(), 2u);

    gate.release();
    EXPECT_EQ(slow_done.get_future().wait_for(30s), std::future_status::ready);
    EXPECT_EQ(unknown_done.get_future().wait_for(30s), std::future_status::ready);
    wait_until_idle(workers);
}

// A call that waits (for a store, the database's writer) holds its thread as long as one that
// computes: a lane whose item slept past the bound of the time held is long, though it used
// little processor time, and its next item does not take the thread kept for short calls. One
// that waited a little (for a database reader that long calls hold) is still short.
TEST(FairWorkers, AnItemThatWaitsLongIsAsLongAsOneThatComputes) {
    FairWorkers workers({.threads = 2, .reserved = 1, .fresh_reserved = 0});
    auto light = workers.lane();
    auto waits = workers.lane();
    auto other = workers.lane();
    for (auto [lane, sleep] : {std::pair{light, 30ms}, std::pair{waits, 300ms}}) {
        std::promise<void> done;
        workers.submit(lane, [&, sleep = sleep](bool) {
            std::this_thread::sleep_for(sleep);
            done.set_value();
        });
        ASSERT_EQ(done.get_future().wait_for(30s), std::future_status::ready);
        wait_until_idle(workers);
    }
    Gate gate;
    workers.submit(other, [&](bool) { gate.pass(); });
    gate.wait_for_one();
    std::atomic<int> started{0};
    std::promise<void> waits_done;
    workers.submit(waits, [&](bool) {
        ++started;
        waits_done.set_value();
    });
    std::promise<void> light_done;
    workers.submit(light, [&](bool) { light_done.set_value(); });
    ASSERT_EQ(light_done.get_future().wait_for(30s), std::future_status::ready);
    EXPECT_EQ(started, 0) << "the lane whose item waited took the reserved thread";
    gate.release();
    EXPECT_EQ(waits_done.get_future().wait_for(30s), std::future_status::ready);
    wait_until_idle(workers);
}

// A client that opens a connection per call is a new lane each time: its item reaches a reserved
// thread while long lanes hold the others, but new lanes together hold no more than their share
// of the reserved threads, so a short lane still finds one.
TEST(FairWorkers, NewLanesTakeNoMoreThanTheirShareOfTheReservedThreads) {
    ManualTime time;
    FairWorkers workers(time.options(3, 2, 1));
    auto light = workers.lane();
    auto slow = workers.lane();
    run_one(workers, light, time, 1ms);
    run_one(workers, slow, time, 2s);

    Gate long_gate;
    workers.submit(slow, [&](bool) { long_gate.pass(); });
    long_gate.wait_for_one();
    // The first new lane takes a reserved thread; the second waits for its turn.
    Gate fresh_gate;
    workers.submit(workers.lane(), [&](bool) { fresh_gate.pass(); });
    fresh_gate.wait_for_one();
    std::promise<void> second_done;
    workers.submit(workers.lane(), [&](bool) { second_done.set_value(); });
    std::promise<void> light_done;
    workers.submit(light, [&](bool) { light_done.set_value(); });
    ASSERT_EQ(light_done.get_future().wait_for(30s), std::future_status::ready);
    auto second = second_done.get_future();
    EXPECT_EQ(second.wait_for(0s), std::future_status::timeout);
    EXPECT_EQ(workers.waiting(), 1u);

    fresh_gate.release();
    EXPECT_EQ(second.wait_for(30s), std::future_status::ready);
    long_gate.release();
    wait_until_idle(workers);
}

TEST(FairWorkers, StoppingWaitsForRunningItemsAndTellsTheWaitingOnesTheyWillNotRun) {
    auto workers = std::make_unique<FairWorkers>(FairWorkers::Options{.threads = 1, .reserved = 0});
    Gate gate;
    std::atomic<bool> finished{false};
    workers->submit(workers->lane(), [&](bool run) {
        EXPECT_TRUE(run);
        gate.pass();
        finished = true;
    });
    gate.wait_for_one();
    std::atomic<int> told{0};
    std::atomic<int> ran{0};
    const auto count = [&](bool run) { ++(run ? ran : told); };
    workers->submit(workers->lane(), count);
    auto stopping = std::async(std::launch::async, [&] { workers->stop(); });
    EXPECT_EQ(stopping.wait_for(100ms), std::future_status::timeout);
    gate.release();
    ASSERT_EQ(stopping.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(finished);
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(told, 1);
    // After stopping, an item is told at once.
    workers->submit(workers->lane(), count);
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(told, 2);
}

}  // namespace
}  // namespace velmora::mcp
