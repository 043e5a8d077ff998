/*
 * Checks how a wall-clock time is turned into instants when the zone's offset changes. One test
 * asks which instants a local time names; the others ask for the next occurrence of a time of day
 * after a given moment. Inputs and expected instants are written in UTC, so they do not depend on
 * the zone under test. Each test sets its zone first and holds it to the end, since the functions
 * take no zone argument.
 */
#include "velmora/core/time/schedule.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "velmora/testing/temp_dir.hpp"

namespace velmora::core {
namespace {

using namespace std::chrono;
using velmora::testing::ScopedTimeZone;

// A UTC date and time.
Instant utc(int y, unsigned m, unsigned d, int hh, int mm, int ss = 0) {
    return Instant{sys_days{year{y} / month{m} / day{d}}} + hours{hh} + minutes{mm} + seconds{ss};
}

// The second member, the nanoseconds, stays 0: hm(2, 30) is 9,000 seconds after midnight.
TimeOfDay hm(unsigned h, unsigned m) {
    return TimeOfDay{h * 3600 + m * 60, 0};
}

// `expected` must lie strictly later than `after`. `offset` is in seconds east of UTC and belongs
// to the expected instant, not to the start.
struct Case {
    const char* what;
    Instant after;
    TimeOfDay at;
    Instant expected;
    std::int32_t offset;
};

// Call it while the test's ScopedTimeZone lives.
void check(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        const LocalDateTime next = next_time_of_day(local_date_time(c.after), c.at);
        EXPECT_EQ(next.instant, c.expected) << c.what;
        EXPECT_EQ(next.offset, c.offset) << c.what;
    }
}

TEST(InstantsOfLocal, OnceTwiceOrNeverAroundBerlinsClockChanges) {
    ScopedTimeZone tz("Europe/Berlin");
    const auto secs = [](Instant t) { return floor<seconds>(t).time_since_epoch().count(); };
    // The local clock read as if it were UTC.
    const auto local = [&](int y, unsigned m, unsigned d, int hh, int mm) {
        return secs(utc(y, m, d, hh, mm));
    };
    // No `expected` means the local time is skipped; equal ends mean it occurs once. In autumn
    // 02:30 comes first at UTC+2 (00:30 UTC), then at UTC+1 (01:30 UTC).
    struct Row {
        const char* what;
        std::int64_t local;
        std::optional<LocalInstants> expected;
    };
    const Row rows[] = {
        {"winter noon", local(2023, 1, 10, 12, 0),
         LocalInstants{secs(utc(2023, 1, 10, 11, 0)), secs(utc(2023, 1, 10, 11, 0))}},
        {"summer noon", local(2023, 7, 10, 12, 0),
         LocalInstants{secs(utc(2023, 7, 10, 10, 0)), secs(utc(2023, 7, 10, 10, 0))}},
        {"skipped in spring", local(2023, 3, 26, 2, 30), std::nullopt},
        {"twice in autumn", local(2023, 10, 29, 2, 30),
         LocalInstants{secs(utc(2023, 10, 29, 0, 30)), secs(utc(2023, 10, 29, 1, 30))}},
    };
    for (const auto& row : rows) {
        const auto found = instants_of_local(row.local);
        // ASSERT, not EXPECT: it ends the test on a mismatch, so `row.expected` surely holds a
        // value where it is dereferenced below.
        ASSERT_EQ(found.has_value(), row.expected.has_value()) << row.what;
        if (found) {
            EXPECT_EQ(found->earliest, row.expected->earliest) << row.what;
            EXPECT_EQ(found->latest, row.expected->latest) << row.what;
        }
    }
}

TEST(NextTimeOfDay, Utc) {
    ScopedTimeZone tz("UTC");
    check({
        {"later the same day", utc(2025, 1, 10, 5, 59, 59), hm(6, 0), utc(2025, 1, 10, 6, 0), 0},
        {"exactly at it", utc(2025, 1, 10, 6, 0), hm(6, 0), utc(2025, 1, 11, 6, 0), 0},
        {"past midnight", utc(2025, 12, 31, 23, 30), hm(0, 15), utc(2026, 1, 1, 0, 15), 0},
    });
    const auto half = utc(2025, 1, 10, 6, 0) + milliseconds{500};
    EXPECT_EQ(next_time_of_day(local_date_time(half), hm(6, 0)).instant, utc(2025, 1, 11, 6, 0));
    // Nanoseconds of the time of day count too.
    const TimeOfDay precise{6 * 3600, 250};
    // From 06:00:00 exactly, a time 250 ns later is still ahead, so the answer stays on the same
    // day.
    EXPECT_EQ(next_time_of_day(local_date_time(utc(2025, 1, 10, 6, 0)), precise).instant,
              utc(2025, 1, 10, 6, 0) + nanoseconds{250});
}

// The gap row reads 02:30 with the offset before the jump, UTC+1, which is 01:30 UTC. In the last
// row the start is 06:00 at UTC+2 and the answer 06:00 at UTC+1, so 25 hours pass and the offset
// has to be worked out anew for the day found.
TEST(NextTimeOfDay, BerlinClockChanges) {
    ScopedTimeZone tz("Europe/Berlin");
    check({
        {"winter day", utc(2025, 1, 15, 4, 59, 59), hm(6, 0), utc(2025, 1, 15, 5, 0), 3600},
        {"at it, winter", utc(2025, 1, 15, 5, 0), hm(6, 0), utc(2025, 1, 16, 5, 0), 3600},
        {"23:30 summer to 00:15", utc(2025, 7, 1, 21, 30), hm(0, 15), utc(2025, 7, 1, 22, 15),
         7200},
        // 02:30 does not exist on 30 March: 03:30 CEST, 01:30 UTC.
        {"spring gap", utc(2025, 3, 29, 23, 0), hm(2, 30), utc(2025, 3, 30, 1, 30), 7200},
        {"day after the gap", utc(2025, 3, 30, 1, 30), hm(2, 30), utc(2025, 3, 31, 0, 30), 7200},
        // 02:30 occurs twice on 26 October: take the second (01:30 UTC).
        {"autumn repeat", utc(2025, 10, 25, 22, 0), hm(2, 30), utc(2025, 10, 26, 1, 30), 3600},
        {"between the two", utc(2025, 10, 26, 0, 45), hm(2, 30), utc(2025, 10, 26, 1, 30), 3600},
        {"at the second", utc(2025, 10, 26, 1, 30), hm(2, 30), utc(2025, 10, 27, 1, 30), 3600},
        {"summer 06:00 before the change", utc(2025, 10, 25, 4, 0), hm(6, 0),
         utc(2025, 10, 26, 5, 0), 3600},
    });
}

// The same rules with negative offsets. In the last row the UTC date is already 2 June while New
// York is at 23:00 on 1 June, so the search has to begin from the local date.
TEST(NextTimeOfDay, NewYorkClockChanges) {
    ScopedTimeZone tz("America/New_York");
    check({
        // 9 March 2025: 02:00 EST jumps to 03:00 EDT; 02:30 is taken as 03:30 EDT.
        {"spring gap", utc(2025, 3, 9, 5, 0), hm(2, 30), utc(2025, 3, 9, 7, 30), -4 * 3600},
        // 2 November 2025: 01:30 occurs at 05:30 UTC (EDT) and 06:30 UTC (EST).
        {"autumn repeat", utc(2025, 11, 2, 4, 0), hm(1, 30), utc(2025, 11, 2, 6, 30), -5 * 3600},
        {"evening to morning", utc(2025, 6, 2, 3, 0), hm(6, 0), utc(2025, 6, 2, 10, 0), -4 * 3600},
    });
}

// At 13:00 the noon of the 29th has passed and the 30th has none, so the answer is noon on the
// 31st, only 23 hours after the start.
TEST(NextTimeOfDay, DayWithoutTheTimeIsSkipped) {
    // Samoa left out 30 December 2011 altogether; after is 29 December 13:00 local (UTC-10).
    ScopedTimeZone tz("Pacific/Apia");
    const LocalDateTime next =
        next_time_of_day(local_date_time(utc(2011, 12, 29, 23, 0)), hm(12, 0));
    EXPECT_EQ(next.instant, utc(2011, 12, 30, 22, 0));  // 31 December 12:00 at UTC+14
    EXPECT_EQ(next.offset, 14 * 3600);
}

TEST(NextTimeOfDay, RepeatedFromTwoDaysAgoGivesOneMomentPerDay) {
    ScopedTimeZone tz("Europe/Berlin");
    LocalDateTime at = local_date_time(utc(2025, 10, 24, 12, 0) - seconds{172'800});
    std::vector<Instant> moments;
    for (int i = 0; i < 6; ++i) {
        // Each result is the next start, offset included. This moves on only because the search is
        // strict; otherwise the same moment would come back six times.
        at = next_time_of_day(at, hm(2, 30));
        moments.push_back(at.instant);
    }
    // 26 October appears once, at the second 02:30, which makes that step 25 hours long; the steps
    // around it are 24.
    EXPECT_EQ(moments, (std::vector<Instant>{utc(2025, 10, 23, 0, 30), utc(2025, 10, 24, 0, 30),
                                             utc(2025, 10, 25, 0, 30), utc(2025, 10, 26, 1, 30),
                                             utc(2025, 10, 27, 1, 30), utc(2025, 10, 28, 1, 30)}));
}

}  // namespace
}  // namespace velmora::core
