/*
 * Drives the engine's periodic tick by a clock the tests set by hand, and checks when it plans the
 * daily check, sends the digest, makes a backup and reports battery changes. The fixture replaces
 * the hooks with counters and the store with a scripted search source. Most tests call tick_at,
 * which moves the clock, runs one tick and waits for the tasks it started, so the counters can be
 * read straight away. One test runs the real ticker loop on a thread instead, and the last two
 * call the daily check directly. What a tick has already considered is remembered in settings such
 * as "planned_at" and "digest_at", which the tests write to choose what is still due.
 */
#include "velmora/engine/start/ticker.hpp"

#include <gtest/gtest.h>

#include "host/support/engine_fixture.hpp"
#include "host/support/search_source.hpp"
#include "velmora/db/foundation/days.hpp"
#include "velmora/db/foundation/settings_table.hpp"
#include "velmora/db/library/product_edits.hpp"
#include "velmora/engine/host/engine_status.hpp"
#include "velmora/engine/host/update_settings.hpp"
#include "velmora/engine/start/daily_work.hpp"

namespace velmora::engine {
namespace {

using nlohmann::json;
using testing::EngineFixture;

constexpr std::int64_t kDay = 86'400;
constexpr std::int64_t kTuesday = 1'699'920'000;  // 2023-11-14 00:00:00 UTC
// The weekly digest falls on a Monday, so the due-time tests need both days.
constexpr std::int64_t kMonday = kTuesday - kDay;

// The key is enough here, as the known-app test looks at no other field.
core::AppInfo app(std::string key) {
    core::AppInfo info;
    info.key = std::move(key);
    return info;
}

class TickerTest : public EngineFixture {
  protected:
    void SetUp() override {
        engine = open_ok();
        ASSERT_TRUE(engine);
        // Replaced before the first tick, so that no search leaves the process.
        engine->source = source;
        engine->hooks.plan_run = [this](Engine&, bool manual, std::optional<std::int64_t>) {
            // A tick never plans as if the user had asked for it.
            EXPECT_FALSE(manual);
            ++plans;
            return ApiResult<void>{};
        };
        engine->hooks.send_alerts = [this](Engine&, bool digest) {
            EXPECT_TRUE(digest);
            ++digests;
            return ApiResult<void>{};
        };
        engine->hooks.lookup_shared_ranks = [this](Engine&) { ++lookups; };
        // The answer contains 324684580, the app the daily test searches for, so that test passes
        // unless a case scripts another answer.
        source->answer(std::vector<core::AppInfo>{app("1"), app("324684580")});
    }

    // The clock is set before the tick reads it, and join_all waits for the work the tick handed
    // to tasks. Without the wait the counters could still change after the check.
    void tick_at(std::int64_t at) {
        clock.set_now_secs(at);
        tick(engine, tasks);
        tasks.join_all();
    }

    void set(const char* patch) { ASSERT_TRUE(update_settings(*engine, json::parse(patch))); }
    std::optional<std::int64_t> number(const char* key) {
        return db::read_setting_number(*engine->db, key);
    }

    std::shared_ptr<testing::SearchSource> source = std::make_shared<testing::SearchSource>();
    std::shared_ptr<Engine> engine;
    // Declared after the engine and therefore destroyed before it.
    TaskSet tasks;
    int plans = 0;
    int digests = 0;
    int lookups = 0;
};

TEST_F(TickerTest, TheFirstTickPlansWhateverTheTime) {
    // 03:00 is before the default check time of 06:00, but with no "planned_at" stored the tick
    // plans anyway.
    tick_at(kTuesday + 3 * 3600);
    EXPECT_EQ(plans, 1);
    EXPECT_EQ(lookups, 1);
    EXPECT_EQ(number("planned_at"), kTuesday + 3 * 3600);
    // Twenty seconds later the latest due time is still Monday 06:00, which lies before the stored
    // "planned_at", so nothing is planned.
    tick_at(kTuesday + 3 * 3600 + 20);
    EXPECT_EQ(plans, 1);
}

TEST_F(TickerTest, CatchUpAndLateness) {
    struct Case {
        // Seconds between the due time, Tuesday 06:00, and the tick.
        std::int64_t since_due;
        bool catch_up;
        bool runs;
    };
    // Without catch-up a check may be up to an hour late, the hour included: 3600 runs and 3601
    // does not. With catch-up, two hours late still runs.
    const std::vector<Case> cases = {
        {30 * 60, false, true}, {2 * 3600, false, false}, {2 * 3600, true, true},
        {3600, false, true},    {3601, false, false},     {0, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.since_due);
        // Puts the last planning at Monday's due time, so that Tuesday 06:00 is the next one not
        // yet considered.
        ASSERT_TRUE(db::write_setting_number(*engine->db, "planned_at", kMonday + 6 * 3600));
        set(c.catch_up ? R"({"catchUp":true})" : R"({"catchUp":false})");
        plans = 0;
        const std::int64_t now = kTuesday + 6 * 3600 + c.since_due;
        tick_at(now);
        EXPECT_EQ(plans, c.runs ? 1 : 0);
        EXPECT_EQ(number("planned_at"), now);  // considered either way
    }
}

TEST_F(TickerTest, DueTimes) {
    Settings s = default_settings();
    // The due time is the latest one not after now: at 06:00:00 it is that very moment, a second
    // earlier it is still Monday's.
    EXPECT_EQ(planned_check_due(s, kTuesday + 6 * 3600), kTuesday + 6 * 3600);
    EXPECT_EQ(planned_check_due(s, kTuesday + 6 * 3600 - 1), kMonday + 6 * 3600);
    // "7 am" cannot be read as a time, so 06:00 applies. Had it been understood, the result at
    // 07:00 would be 07:00.
    s.check_at = "7 am";
    EXPECT_EQ(planned_check_due(s, kTuesday + 7 * 3600), kTuesday + 6 * 3600);

    EXPECT_EQ(digest_due("day", kTuesday + 8 * 3600 + 59 * 60), kMonday + 9 * 3600);
    EXPECT_EQ(digest_due("day", kTuesday + 9 * 3600), kTuesday + 9 * 3600);
    // Monday 08:00 is before that day's digest at 09:00, so the due time lies a full week back.
    EXPECT_EQ(digest_due("week", kMonday + 8 * 3600), kMonday - 7 * kDay + 9 * 3600);
    EXPECT_EQ(digest_due("week", kTuesday + 8 * 3600), kMonday + 9 * 3600);
    // An unknown word counts as "day": "week" would have given Monday here.
    EXPECT_EQ(digest_due("fortnight", kTuesday + 9 * 3600), kTuesday + 9 * 3600);
}

TEST_F(TickerTest, DigestTimesInAZoneWithDaylightSaving) {
    // local_to_instant takes the wall-clock time counted as if it were UTC, so 2:30 is midnight
    // plus 9000 seconds. In summer time, UTC+2, that moment is 0:30 UTC, which is midnight plus
    // 1800.
    velmora::testing::ScopedTimeZone zone("Europe/Berlin");
    // 2023-10-29: the clocks go back at 03:00; 09:00 exists once, in winter time (UTC+1).
    const std::int64_t sunday_utc_midnight = 1'698'537'600;
    // At noon UTC the digest of 09:00 local time has passed. In UTC+1 that is 08:00 UTC, hence the
    // 8 hours.
    EXPECT_EQ(digest_due("day", sunday_utc_midnight + 12 * 3600), sunday_utc_midnight + 8 * 3600);
    // 2:30 on 2023-10-29 happens twice: the earlier instant is summer time.
    EXPECT_EQ(local_to_instant(sunday_utc_midnight + 2 * 3600 + 1800), sunday_utc_midnight + 1800);
    // 2:30 on 2023-03-26 does not happen.
    EXPECT_EQ(local_to_instant(1'679'788'800 + 2 * 3600 + 1800), std::nullopt);
}

TEST_F(TickerTest, TheDigestGoesOutOnceADay) {
    // A planning time late on Tuesday keeps the daily check out of Tuesday's ticks.
    ASSERT_TRUE(db::write_setting_number(*engine->db, "planned_at", kTuesday + 23 * 3600));
    tick_at(kTuesday + 10 * 3600);
    EXPECT_EQ(digests, 0);  // "now": alerts go out elsewhere
    set(R"({"alerts":{"when":"day"}})");
    // The same moment again: with "day" set and no "digest_at" stored, today's 09:00 digest is due
    // at once.
    tick_at(kTuesday + 10 * 3600);
    EXPECT_EQ(digests, 1);
    EXPECT_EQ(number("digest_at"), kTuesday + 10 * 3600);
    // The latest due time is still 09:00, before the 10:00 stored in "digest_at".
    tick_at(kTuesday + 20 * 3600);
    EXPECT_EQ(digests, 1);
    tick_at(kTuesday + kDay + 9 * 3600);
    EXPECT_EQ(digests, 2);
}

TEST_F(TickerTest, MaintenanceWaitsForAProductAndRunsOnceADay) {
    ASSERT_TRUE(db::write_setting_number(*engine->db, "planned_at", kTuesday + 23 * 3600));
    const std::int64_t now = kTuesday + 10 * 3600;
    tick_at(now);
    // Without a product the day is not marked as done either, so a product added later the same
    // day still gets its backup.
    EXPECT_EQ(number("backup_day"), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(data_dir() / "backups"));

    db::NewProduct product;
    product.kind = "idea";
    product.name = "Idea";
    product.countries = {"us"};
    ASSERT_TRUE(db::add_product(*engine->db, product));
    tick_at(now);
    EXPECT_EQ(number("backup_day"), db::day_of(now));
    auto backups = std::vector<std::filesystem::path>();
    for (const auto& e : std::filesystem::directory_iterator(data_dir() / "backups")) {
        backups.push_back(e.path());
    }
    ASSERT_EQ(backups.size(), 1u);
    // The name carries the tick's date and time, here 10:00:00.
    EXPECT_EQ(backups[0].filename(), "Velmora 2023-11-14 100000.db");
    // "backup_day" already holds this day, so the number of backups stays at one.
    tick_at(now + 60);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(data_dir() / "backups"),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(TickerTest, BatteryChangesAnnounceProgressOncePerChange) {
    ASSERT_TRUE(db::write_setting_number(*engine->db, "planned_at", kTuesday + 23 * 3600));
    auto events = subscribe_events(*engine);
    // Empties the receiver, so each call counts the events since the call before.
    auto count = [&] {
        int n = 0;
        while (events.try_receive().status == Received<EngineEvent>::Status::value)
            ++n;
        return n;
    };
    tick_at(kTuesday + 10 * 3600);
    EXPECT_EQ(count(), 0);
    battery->set(true);
    // Two ticks on battery give one event: the change is announced, not the state.
    tick_at(kTuesday + 10 * 3600 + 20);
    tick_at(kTuesday + 10 * 3600 + 40);
    EXPECT_TRUE(engine->on_battery);
    EXPECT_EQ(count(), 1);
    battery->set(false);
    tick_at(kTuesday + 10 * 3600 + 60);
    EXPECT_EQ(count(), 1);
}

TEST_F(TickerTest, TheTickerPausesTwentySecondsAfterEachTick) {
    ASSERT_TRUE(db::write_setting_number(*engine->db, "planned_at", kTuesday + 23 * 3600));
    clock.set_now_secs(kTuesday + 10 * 3600);
    battery->set(true);
    std::jthread ticker([&] { run_ticker(engine, tasks); });
    // Waits until the ticker sleeps on the clock. Time moved before that would not count towards
    // its pause.
    auto parked = [&] {
        while (clock.waiting() == 0)
            std::this_thread::yield();
    };
    parked();
    EXPECT_TRUE(engine->on_battery);  // the first tick ran at once
    battery->set(false);
    // One second short of the pause, so the new battery state must not have been seen yet.
    clock.advance(std::chrono::seconds(19));
    EXPECT_TRUE(engine->on_battery);
    clock.advance(std::chrono::seconds(1));
    // The tick runs on the other thread, so the test has to wait for its effect.
    while (engine->on_battery)
        std::this_thread::yield();
    parked();
    // Ends the ticker's loop. Without it the join would wait for ever.
    stop_engine(*engine);
    ticker.join();
}

class DailyCheckTest : public TickerTest {};

TEST_F(DailyCheckTest, KnownAppVerdicts) {
    struct Case {
        const char* name;
        std::expected<std::vector<core::AppInfo>, stores::StoreError> answer;
        std::optional<bool> verdict;  // none: no verdict
    };
    std::vector<core::AppInfo> eleventh;
    // Ten other apps push the known one to eleventh place, which counts as not found: only the
    // first ten results are looked at.
    for (int i = 0; i < 10; ++i)
        eleventh.push_back(app(std::to_string(i)));
    eleventh.push_back(app("324684580"));
    const std::vector<Case> cases = {
        {"found", std::vector<core::AppInfo>{app("324684580")}, true},
        {"eleventh", eleventh, false},
        {"one more digit", std::vector<core::AppInfo>{app("3246845801")}, false},
        {"unreadable", std::unexpected(stores::StoreError::unreadable("no results field")), false},
        {"offline", std::unexpected(stores::StoreError::offline()), std::nullopt},
        {"slowed", std::unexpected(stores::StoreError::slowed()), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new source for each case, so that no answer scripted earlier is left over.
        source = std::make_shared<testing::SearchSource>();
        source->answer(c.answer);
        engine->source = source;
        engine->failures.clear();
        // Day 0 makes the test due, and a 0 found afterwards shows that no day was stored.
        ASSERT_TRUE(db::write_setting_number(*engine->db, "known_app_day", 0));
        plans = lookups = 0;
        clock.set_now_secs(kTuesday + 7 * 3600);
        run_daily_check(*engine);
        EXPECT_EQ(plans, 1);
        EXPECT_EQ(lookups, 1);
        // Offline and slowed say nothing about the source itself, so the day is not used up and
        // the test can run again.
        EXPECT_EQ(number("known_app_day"), c.verdict ? db::day_of(kTuesday) : 0);
        const auto count = engine->failures[stores::JobSource::apple_search];
        // A failed test adds 3 failures at once. An empty verdict is not equal to false, so it
        // expects 0.
        EXPECT_EQ(count, c.verdict == false ? 3u : 0u);
    }
}

TEST_F(DailyCheckTest, TheTestRunsOnceADayAndABrokenSourceIsNotAnnouncedTwice) {
    source->answer(std::vector<core::AppInfo>{});
    clock.set_now_secs(kTuesday + 7 * 3600);
    auto events = subscribe_events(*engine);
    // The source has already failed three times. The new failure brings it to 6, but no event
    // follows, since nothing changes for the user.
    engine->failures[stores::JobSource::apple_search] = 3;
    run_daily_check(*engine);
    EXPECT_EQ(engine->failures[stores::JobSource::apple_search], 6u);
    EXPECT_EQ(events.try_receive().status, Received<EngineEvent>::Status::timeout);
    const int calls = source->searches();
    // On the same day the search is not repeated, yet the planning still takes place, which makes
    // two plans.
    run_daily_check(*engine);
    EXPECT_EQ(source->searches(), calls);
    EXPECT_EQ(plans, 2);
}

}  // namespace
}  // namespace velmora::engine
