/*
 * Drives the request limiter with a hand-moved clock and a fixed jitter draw, so that spacings can
 * be predicted to the millisecond without real waiting. A helper takes several slots in a row and
 * notes the clock after each one, and a second helper turns neighbouring times into a gap. The
 * wait itself moves the clock on to its slot, which is why the clock is advanced by hand only to
 * stand for idle time. Tests that loop over cases build the clock, jitter and limiter anew each
 * time, since an earlier request would shift the schedule.
 */
#include "velmora/stores/limit/rate_limit.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "support/fake_store_server.hpp"
#include "velmora/stores/limit/job_source.hpp"

namespace velmora::stores {
namespace {

using namespace std::chrono_literals;
using std::chrono::duration_cast;
using std::chrono::milliseconds;
using testing::FixedJitter;

// Jitter draws at the ends of their range: f = 0.85 and f just under 1.15.
constexpr double kLowest = 0.0;
constexpr double kHighest = 0.999999999;

// The start times (on the clock) of `count` requests on one limiter, one after the other.
std::vector<std::chrono::steady_clock::time_point> starts(RateLimit& limit,
                                                          core::ManualClock& clock, int count,
                                                          double speed = 1.0,
                                                          bool catch_up = false) {
    std::vector<std::chrono::steady_clock::time_point> out;
    for (int i = 0; i < count; ++i) {
        // No stop token is passed, so the wait has to end with a slot. The clock is read after it,
        // which makes the noted time the moment the request may go.
        EXPECT_TRUE(wait_for_slot(limit, speed, catch_up));
        out.push_back(clock.monotonic());
    }
    return out;
}

// Needs i of at least 1, because index 0 has no earlier time to subtract. Parts of a millisecond
// are cut off, not rounded.
milliseconds gap(const std::vector<std::chrono::steady_clock::time_point>& times, std::size_t i) {
    return duration_cast<milliseconds>(times[i] - times[i - 1]);
}

TEST(RateLimit, SpacingStaysWithinTheJitterBoundsOfEachSource) {
    struct Case {
        JobSource source;
        milliseconds interval;
    };
    const Case cases[] = {
        {JobSource::apple_search, 6000ms}, {JobSource::apple_page, 12000ms},
        {JobSource::apple_feeds, 5000ms},  {JobSource::apple_hints, 4000ms},
        {JobSource::play, 7500ms},         {JobSource::play_search, 10000ms},
    };
    for (const auto& c : cases) {
        for (const double u : {kLowest, 0.5, kHighest}) {
            core::ManualClock clock;
            FixedJitter jitter(u);
            RateLimit limit(job_source_per_minute(c.source), clock, jitter);
            const auto t = starts(limit, clock, 3);
            EXPECT_EQ(t[0], std::chrono::steady_clock::time_point{}) << "the first goes at once";
            // The factor is 0.85 + u * 0.3. For the 6000 ms source the three draws give 5100, 6000
            // and 6899 ms, the last being a hair under 6900 before the cut.
            const auto expected = duration_cast<milliseconds>(c.interval * (0.85 + u * 0.3));
            EXPECT_EQ(gap(t, 1), expected) << job_source_name(c.source) << " u=" << u;
            EXPECT_EQ(gap(t, 2), expected);
            EXPECT_GE(gap(t, 1), c.interval * 85 / 100);
            EXPECT_LT(gap(t, 1), c.interval * 115 / 100);
        }
    }
}

TEST(RateLimit, ApplePagesAreTenPointTwoToThirteenPointEightSecondsApart) {
    // The source's interval is 12 s: 12000 * 0.85 = 10200 exactly, while the high draw lands just
    // below 13800 and may show as 13799.
    for (const auto& [u, low, high] :
         {std::tuple{kLowest, 10200ms, 10200ms}, std::tuple{kHighest, 13799ms, 13800ms}}) {
        core::ManualClock clock;
        FixedJitter jitter(u);
        RateLimit limit(job_source_per_minute(JobSource::apple_page), clock, jitter);
        const auto t = starts(limit, clock, 2);
        EXPECT_GE(gap(t, 1), low);
        EXPECT_LE(gap(t, 1), high);
    }
}

TEST(RateLimit, SpeedIsClampedToATenthAndTwice) {
    struct Case {
        double speed;
        milliseconds interval;  // apple_search, jitter factor 1.0
    };
    // At 10 a minute the interval is 6000 ms divided by the speed. 5.0 counts as 2.0 and gives
    // 3000 ms; zero, negative and not-a-number speeds count as 0.1 and give 60000 ms.
    const Case cases[] = {
        {1.0, 6000ms},  {2.0, 3000ms},  {5.0, 3000ms},   {0.5, 12000ms},
        {0.1, 60000ms}, {0.0, 60000ms}, {-3.0, 60000ms}, {std::nan(""), 60000ms},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(duration_cast<milliseconds>(pacing_interval(10, c.speed)), c.interval) << c.speed;
        core::ManualClock clock;
        FixedJitter jitter(0.5);
        RateLimit limit(10, clock, jitter);
        const auto t = starts(limit, clock, 2, c.speed);
        EXPECT_EQ(gap(t, 1), c.interval) << c.speed;
    }
}

TEST(RateLimit, CatchUpLetsABurstOfFiveGoAtOnce) {
    core::ManualClock clock;
    clock.advance(1h);  // well past the clock's origin
    FixedJitter jitter(0.5);
    RateLimit limit(10, clock, jitter);  // 6 s apart
    const auto t0 = clock.monotonic();
    // Each of the eight requests still takes a 6 s slot, so the schedule ends at 8 * 6 = 48 s. The
    // sixth holds the slot at 30 s but starts at 6 s, which is 24 s or four intervals early.
    const auto t = starts(limit, clock, 8, 1.0, true);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(t[i], t0) << i;
    }
    EXPECT_EQ(t[5] - t0, 6s);
    EXPECT_EQ(t[6] - t0, 12s);
    EXPECT_EQ(t[7] - t0, 18s);

    // The burst moved the shared schedule on: a request without catch-up now waits its turn.
    EXPECT_EQ(limit.next() - t0, 48s);
    EXPECT_TRUE(wait_for_slot(limit, 1.0, false));
    EXPECT_EQ(clock.monotonic() - t0, 48s);
}

TEST(RateLimit, IdleTimeIsNotSavedUp) {
    core::ManualClock clock;
    FixedJitter jitter(0.5);
    RateLimit limit(10, clock, jitter);
    EXPECT_TRUE(wait_for_slot(limit, 1.0, false));
    clock.advance(10min);
    // Ten idle minutes would cover 100 slots of 6 s, yet just the first request goes at once and
    // the second waits a full interval.
    const auto t = starts(limit, clock, 2);
    EXPECT_EQ(t[0] - std::chrono::steady_clock::time_point{}, 10min);
    EXPECT_EQ(gap(t, 1), 6000ms);
}

TEST(RateLimit, StoppedWaitReturnsFalse) {
    core::ManualClock clock;
    FixedJitter jitter(0.5);
    RateLimit limit(10, clock, jitter);
    std::stop_source stop;
    EXPECT_TRUE(wait_for_slot(limit, 1.0, false, stop.get_token()));
    stop.request_stop();
    EXPECT_FALSE(wait_for_slot(limit, 1.0, false, stop.get_token()));
    // The stopped wait returns without sleeping, although its slot was still 6 s away.
    EXPECT_EQ(clock.slept(), 0ns);
}

TEST(RateLimit, StoppedWaitGivesItsSlotBack) {
    core::ManualClock clock;
    FixedJitter jitter(0.5);  // factor 1.0: 6 s apart at 10 a minute
    RateLimit limit(10, clock, jitter);
    std::stop_source stop;
    stop.request_stop();
    // Stopped before its turn came, and stopped with its turn already due: neither uses a slot.
    EXPECT_TRUE(wait_for_slot(limit, 1.0, false));
    EXPECT_FALSE(wait_for_slot(limit, 1.0, false, stop.get_token()));
    EXPECT_FALSE(wait_for_slot(limit, 1.0, false, stop.get_token()));
    EXPECT_TRUE(wait_for_slot(limit, 1.0, false));
    EXPECT_EQ(clock.monotonic() - std::chrono::steady_clock::time_point{}, 6s);
    // The clock now stands at 66 s, past the slot due at 12 s, so the next stopped call meets a
    // turn that is already open. It must still return false and leave that turn to the request
    // after it.
    clock.advance(1min);
    EXPECT_FALSE(wait_for_slot(limit, 1.0, false, stop.get_token()));
    const auto due = clock.monotonic();
    EXPECT_TRUE(wait_for_slot(limit, 1.0, false));
    EXPECT_EQ(clock.monotonic(), due);
    EXPECT_EQ(limit.next(), due + 6s);
}

}  // namespace
}  // namespace velmora::stores
