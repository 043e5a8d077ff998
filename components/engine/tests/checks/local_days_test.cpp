// Local days in a zone with daylight saving (Europe/Berlin): a day of 23 hours in spring, one of
// 25 hours with a repeated hour in autumn. Alerts are stored once per key and local day, the
// planner's "checked today" and a chart's day follow local midnight, and the weekly digest is
// due on Monday at 09:00 local time on both sides of a change.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "checks/support/check_engine.hpp"
#include "velmora/db/foundation/queue.hpp"
#include "velmora/engine/checks/alert_events.hpp"
#include "velmora/engine/checks/jobs.hpp"
#include "velmora/engine/checks/plan.hpp"
#include "velmora/engine/checks/run_job.hpp"
#include "velmora/engine/start/ticker.hpp"

namespace velmora::engine {
namespace {

// Local midnights in Berlin around the two changes of 2023.
constexpr std::int64_t kMar26 = 1'679'785'200;  // 00:00 CET; 02:00 is skipped
constexpr std::int64_t kMar27 = 1'679'868'000;  // 00:00 CEST, 23 hours later
constexpr std::int64_t kOct29 = 1'698'530'400;  // 00:00 CEST; 02:00-03:00 comes twice
constexpr std::int64_t kOct30 = 1'698'620'400;  // 00:00 CET, 25 hours later
constexpr std::int64_t kHalfHour = 1'800;

class LocalDaysTest : public testing::CheckEngineTest {
  protected:
    velmora::testing::ScopedTimeZone zone{"Europe/Berlin"};
};

TEST_F(LocalDaysTest, TheZoneIsInForce) {
    EXPECT_EQ(db::day_of(kMar26), db::day_of(kMar27 - 1));
    EXPECT_EQ(db::day_of(kMar27), db::day_of(kMar26) + 1);
    EXPECT_EQ(db::day_of(kOct30 - 1), db::day_of(kOct29));
}

TEST_F(LocalDaysTest, AnAlertIsStoredOncePerKeyAndLocalDay) {
    app(10, "100", "Notes");
    product(1, "app", "Notes Pro", 10, {"us"});
    struct Case {
        const char* name;
        std::int64_t first;
        std::int64_t second;
        std::int64_t rows;
    };
    const Case cases[] = {
        {"the short day, 00:30 and 23:30", kMar26 + kHalfHour, kMar27 - kHalfHour, 1},
        {"the long day, 24 hours apart", kOct29 + kHalfHour, kOct30 - kHalfHour, 1},
        {"02:30 summer time and 02:30 winter time", kOct29 + 2 * 3600 + kHalfHour,
         kOct29 + 3 * 3600 + kHalfHour, 1},
        {"either side of local midnight, one UTC day", kMar26 - kHalfHour, kMar26 + kHalfHour, 2},
        {"either side of the long day's end", kOct30 - kHalfHour, kOct30 + kHalfHour, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM alert_events");
        for (const auto at : {c.first, c.second}) {
            clock.set_now_secs(at);
            ASSERT_TRUE(insert_alert_events(*engine, "move", "move:1:100", 1,
                                            {{"type", "moved"}, {"from", 9}, {"to", 3}}));
        }
        EXPECT_EQ(count("alert_events"), c.rows);
    }
}

TEST_F(LocalDaysTest, ASearchCheckedTodayWaitsForLocalMidnight) {
    app(10, "100", "Notes");
    product(1, "app", "Notes Pro", 10, {"us"});
    track(1, 1, "todo list", "us");
    struct Case {
        const char* name;
        std::int64_t answered;
        std::int64_t planned;
        bool due;
    };
    const Case cases[] = {
        {"the long day: answered 00:30, planned 23:30", kOct29 + kHalfHour, kOct30 - kHalfHour,
         false},
        {"the long day: answered 23:30, planned 00:30 the next day", kOct30 - kHalfHour,
         kOct30 + kHalfHour, true},
        {"the short day: answered 23:30 the day before, planned 00:30", kMar26 - kHalfHour,
         kMar26 + kHalfHour, true},
        {"the short day: answered 00:30, planned 23:30", kMar26 + kHalfHour, kMar27 - kHalfHour,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM jobs; DELETE FROM runs");
        exec(
            fmt::format("INSERT OR REPLACE INTO latest (query_id,at,total,apps,top) "
                        "VALUES (1,{},0,X'','[]')",
                        c.answered));
        clock.set_now_secs(c.planned);
        ASSERT_TRUE(plan_run(*engine, false, std::nullopt));
        EXPECT_EQ(count("jobs WHERE kind='search'"), c.due ? 1 : 0);
    }
}

TEST_F(LocalDaysTest, AChartHasOneCheckPerLocalDay) {
    core::AppInfo entry;
    entry.store = core::Store::ios;
    entry.key = "100";
    entry.name = "Notes";
    source->charts.add("0:6014:us", std::vector{entry});
    source->lookups.add("us:100", std::vector{entry});
    const auto check_at = [&](std::int64_t at) {
        clock.set_now_secs(at);
        exec("DELETE FROM jobs");
        const auto chart = chart_job(core::ChartKind::free, "6014", "us", 2);
        ASSERT_TRUE(db::enqueue_jobs(*db, {chart}, db::RunChoice::manual));
        auto job = db::claim_job(*db, chart.source).value();
        ASSERT_TRUE(job);
        ASSERT_TRUE(run_job(*engine, *job));
    };
    check_at(kOct29 + kHalfHour);
    check_at(kOct30 - kHalfHour);  // 24 hours later, still the same local day
    EXPECT_EQ(count("chart_checks"), 1);
    EXPECT_EQ(count("chart_days"), 1);
    check_at(kOct30 + kHalfHour);
    EXPECT_EQ(count("chart_checks"), 2);
    EXPECT_EQ(count("chart_days"), 2);
}

TEST_F(LocalDaysTest, TheWeeklyDigestIsDueOnMondayAtNineLocalTime) {
    struct Case {
        const char* name;
        std::int64_t now;
        std::int64_t due;
    };
    const Case cases[] = {
        // The Monday after the spring change: 09:00 CEST is 07:00 UTC.
        {"Wednesday after the spring change", 1'680'084'000, 1'679'900'400},
        {"that Monday at 09:00", 1'679'900'400, 1'679'900'400},
        {"that Monday at 08:59", 1'679'900'340, 1'679'299'200},  // the Monday before, in CET
        // The Monday after the autumn change: 09:00 CET is 08:00 UTC.
        {"that Monday at 09:00 CET", 1'698'652'800, 1'698'652'800},
        {"that Monday an hour earlier", 1'698'649'200, 1'698'044'400},  // 09:00 CEST a week ago
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(digest_due("week", c.now), c.due);
    }
}

}  // namespace
}  // namespace velmora::engine
