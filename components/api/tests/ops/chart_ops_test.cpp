/*
 * Checks the chart operations: which charts are queued for reading, when an answer says it is
 * still waiting, how movers are worked out, and how one app's places are reported. Tests put data
 * straight into the engine's database with chart() and save_page(), or let a worker read it from a
 * fake source, and then ask through ok(), fails() or call(). Time is the main shared state: a
 * chart's age is set by moving the clock before it is stored, and chart() puts the clock back to
 * kNow. Queue rows and broadcast events show what a call set in motion.
 */
#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "../api_fixture.hpp"
#include "velmora/core/app_info.hpp"
#include "velmora/db/foundation/queue.hpp"
#include "velmora/db/library/page_snapshots.hpp"
#include "velmora/db/library/store_apps.hpp"
#include "velmora/db/results/chart_writes.hpp"
#include "velmora/engine/checks/source_worker.hpp"
#include "velmora/engine/host/engine_status.hpp"
#include "velmora/engine/testing/fake_source.hpp"

namespace velmora::api {
namespace {

using nlohmann::json;

constexpr std::int64_t kNow = 1'800'000'000;
constexpr std::int64_t kDay = 86'400;

// Every test starts at kNow, 08:00 in UTC, so a read one day back falls on the day before.
class ChartOpsTest : public testing::ApiFixture {
  protected:
    void SetUp() override {
        ApiFixture::SetUp();
        clock.set_now_secs(kNow);
    }

    static core::AppInfo app(std::string key) {
        core::AppInfo info;
        info.store = core::Store::ios;
        info.key = key;
        info.name = "App " + key;
        info.developer = "Maker";
        return info;
    }

    // Stores the chart with these app keys in chart order, read `back` days ago.
    void chart(std::string_view kind, std::vector<std::string> keys, int back = 0) {
        // store_chart() is given no time, so the clock is moved to the day of the read: with
        // `back` 1 it stands at 1'800'000'000 - 86'400 = 1'799'913'600. It returns to kNow
        // afterwards, not to its earlier value, so a test on another day must set the clock again
        // after calling this.
        clock.set_now_secs(kNow - back * kDay);
        std::vector<db::ChartRead> entries;
        for (auto& key : keys)
            entries.push_back({app(key), std::nullopt});
        // `kind` must be a name that parse_chart_kind() knows, because its result is used
        // unchecked.
        ASSERT_TRUE(
            db::store_chart(*engine_->db, "us", *core::parse_chart_kind(kind), "6014", entries));
        clock.set_now_secs(kNow);
    }

    // Number of queued jobs for the chart feeds; a queue without a row for that source counts as
    // 0.
    std::int64_t feed_jobs() {
        auto queues = db::queue_by_source(*engine_->db);
        EXPECT_TRUE(queues);
        for (const auto& q : *queues)
            if (q.source == core::JobSource::apple_feeds)
                return q.jobs;
        return 0;
    }

    // Counts the waiting progress events and empties the receiver as it goes, dropping events of
    // other types. A second call therefore counts just what came since.
    static int progress_events(engine::BroadcastReceiver<engine::EngineEvent>& events) {
        int n = 0;
        for (auto e = events.try_receive(); e.value; e = events.try_receive())
            n += (*e.value)["type"] == "progress" ? 1 : 0;
        return n;
    }

    // Pins the zone, since where midnight falls decides whether a read counts as today's.
    velmora::testing::ScopedTimeZone tz{"UTC"};
};

TEST_F(ChartOpsTest, StaleAndMissingChartsAreQueued) {
    auto events = engine::subscribe_events(*engine_);
    auto never = ok("charts", json{{"country", "us"}, {"category", "6014"}});
    EXPECT_TRUE(never["free"].is_null());
    EXPECT_TRUE(never["paid"].is_null());
    EXPECT_TRUE(never["grossing"].is_null());
    EXPECT_TRUE(never["waiting"]);
    // One job each for free, paid and grossing, each announced by its own progress event.
    EXPECT_EQ(feed_jobs(), 3);
    EXPECT_EQ(progress_events(events), 3);
    ok("charts", json{{"country", "us"}, {"category", "6014"}});
    EXPECT_EQ(feed_jobs(), 3) << "one job per chart";

    // Yesterday's charts are still shown, but the answer says that newer ones are awaited.
    for (const char* kind : {"free", "paid", "grossing"})
        chart(kind, {"1", "2"}, 1);
    auto stale = ok("charts", json{{"country", "us"}, {"category", "6014"}});
    EXPECT_TRUE(stale["waiting"]);
    ASSERT_FALSE(stale["free"].is_null());
    EXPECT_EQ(stale["free"]["apps"][0]["app"]["key"], "1");
    EXPECT_EQ(stale["free"]["apps"][0]["rank"], 1);

    for (const char* kind : {"free", "paid", "grossing"})
        chart(kind, {"1", "2"});
    // Throws away the events of the earlier calls, so that the count below belongs to the fresh
    // request alone.
    progress_events(events);
    auto fresh = ok("charts", json{{"country", "us"}, {"category", "6014"}});
    EXPECT_FALSE(fresh["waiting"]);
    for (const char* kind : {"free", "paid", "grossing"})
        EXPECT_EQ(fresh[kind]["kind"], kind) << "each chart under its own name";
    EXPECT_EQ(progress_events(events), 0) << "charts read today are left alone";
}

TEST_F(ChartOpsTest, AChartWhoseReadingFailedTodayIsNoLongerWaitedFor) {
    auto source = std::make_shared<engine::testing::FakeSource>();
    // The worker reads from the engine's source, so the fake must be in place before the first
    // turn.
    engine_->source = source;
    // The free and grossing charts come; Apple refuses the paid one.
    source->charts.add("0:6014:us", std::vector{app("1"), app("2")});
    source->charts.add("2:6014:us", std::vector{app("2"), app("1")});
    // The leading 1 in the key means the paid chart. Its two answers are used in the order they
    // were added: the refusal on the first day, app 3 on the next.
    source->charts.add("1:6014:us", std::unexpected(stores::StoreError::unreadable("no chart")));
    source->charts.add("1:6014:us", std::vector{app("3")});
    const json args{{"country", "us"}, {"category", "6014"}};
    EXPECT_TRUE(ok("charts", args)["waiting"]);
    // The feeds worker runs the three readings as it would in the background.
    for (int turn = 0; turn < 3; ++turn)
        engine::worker_turn(*engine_, core::JobSource::apple_feeds);
    // Each turn handled one job, so three turns made three readings, the refused one included.
    ASSERT_EQ(source->count("chart:"), 3u);
    auto failed = ok("charts", args);
    // A failed reading ends the waiting for that day; otherwise a chart that cannot be read would
    // keep the answer waiting.
    EXPECT_FALSE(failed["waiting"]) << "the paid chart's reading failed today";
    EXPECT_TRUE(failed["paid"].is_null());
    EXPECT_EQ(failed["free"]["apps"].size(), 2u);
    EXPECT_EQ(failed["grossing"]["apps"].size(), 2u);

    // The next day the stale charts are waited for again, until their readings come or fail.
    clock.set_now_secs(kNow + kDay);
    EXPECT_TRUE(ok("charts", args)["waiting"]);
    // Stops as soon as no feed job is left. The limit of 6 turns keeps a queue that does not empty
    // from hanging the test.
    for (int turn = 0; turn < 6 && feed_jobs() > 0; ++turn)
        engine::worker_turn(*engine_, core::JobSource::apple_feeds);
    auto read = ok("charts", args);
    EXPECT_FALSE(read["waiting"]);
    EXPECT_EQ(read["paid"]["apps"][0]["app"]["key"], "3");
}

TEST_F(ChartOpsTest, CountryAndCategoryAreCheckedBeforeAnythingIsQueued) {
    // Cases that leave out `message` expect the general one; an unknown country has its own
    // wording.
    struct Case {
        json args;
        std::string detail_start;
        std::string message = "Something in that request was not right.";
    };
    const std::vector<Case> cases = {
        {json{{"country", "zz"}, {"category", "6014"}}, "", "There is no store for “zz”."},
        {json{{"country", "us/../"}, {"category", "6014"}}, "", "There is no store for “us/../”."},
        {json{{"country", "us"}, {"category", "60 14"}}, "category: "},
        {json{{"country", "us"}, {"category", "../x"}}, "category: "},
        {json{{"country", "us"}}, "category: "},
    };
    for (const auto& c : cases) {
        auto error = fails("charts", c.args);
        EXPECT_EQ(error.code, "VALIDATION_FAILED") << c.args.dump();
        EXPECT_EQ(error.message, c.message) << c.args.dump();
        // rfind() from position 0 can match at the start alone, so this tests a prefix and not the
        // whole detail, which value_or() also makes readable when there is none.
        EXPECT_EQ(error.detail.value_or("").rfind(c.detail_start, 0), 0u)
            << c.args.dump() << " " << error.detail.value_or("");
    }
    // Counted after all the refusals together: one job queued by any of them would show here.
    EXPECT_EQ(feed_jobs(), 0);
    ok("charts", json{{"country", "US"}, {"category", ""}});
    EXPECT_EQ(feed_jobs(), 3) << "the overall charts, under the lower-case code";
}

// The window reaches back the given number of days and counts the reads found in it. Reads exist
// for 3 days ago, yesterday and today, so 1 day finds 2 and 3 days find 3.
TEST_F(ChartOpsTest, MoversWindowIsClamped) {
    chart("free", {"1", "2", "3"}, 3);
    chart("free", {"2", "1", "4"}, 1);
    chart("free", {"3", "2", "1"}, 0);
    struct Case {
        json days;
        std::int64_t read;
    };
    // 0 and -9 are raised to 1 day and find 2 reads; 365 reaches further than the data and still
    // finds 3. A null count takes the default, which covers all three reads.
    const std::vector<Case> cases = {{json(0), 2}, {json(-9), 2},  {json(1), 2},
                                     {json(3), 3}, {json(365), 3}, {json(nullptr), 3}};
    for (const auto& c : cases) {
        auto movers =
            ok("charts.movers", json{{"country", "us"}, {"category", "6014"}, {"days", c.days}});
        ASSERT_EQ(movers.size(), 3u);
        EXPECT_EQ(movers[0]["kind"], "free");
        EXPECT_EQ(movers[0]["daysRead"], c.read) << c.days;
        // The grossing chart has no reads, yet it keeps its place in the answer with a count of 0
        // and no start.
        EXPECT_EQ(movers[1]["kind"], "grossing");
        EXPECT_EQ(movers[1]["daysRead"], 0);
        EXPECT_TRUE(movers[1]["from"].is_null());
    }
    auto week = ok("charts.movers", json{{"country", "us"}, {"category", "6014"}});
    const auto& free = week[0];
    // The oldest read in the window is compared with the newest: 1, 2, 3 against 3, 2, 1. App 3
    // rose from 3 to 1, app 1 fell from 1 to 3, and app 2 stayed second, so it is in neither list.
    // App 4 was in the middle read alone and is neither new nor gone.
    ASSERT_EQ(free["up"].size(), 1u);
    EXPECT_EQ(free["up"][0]["app"]["key"], "3");
    EXPECT_EQ(free["up"][0]["before"], 3);
    EXPECT_EQ(free["up"][0]["now"], 1);
    ASSERT_EQ(free["down"].size(), 1u);
    EXPECT_EQ(free["down"][0]["app"]["key"], "1");
    EXPECT_TRUE(free["new"].empty()) << "app 4 came and went in between";
    EXPECT_EQ(free["gone"].size(), 0u);
}

TEST_F(ChartOpsTest, AppChartsOfAStoredPage) {
    auto page = app("2");
    page.categories = {{"6014", "Games"}, {"6016", "Entertainment"}};
    ASSERT_TRUE(db::save_page(*engine_->db, "us", page, std::nullopt, kNow));
    auto id = db::find_app_by_key(*engine_->db, "2");
    // Two layers: the outer one says whether the lookup worked, the inner one whether an app has
    // that key.
    ASSERT_TRUE(id && *id);
    // Chart places are kept for the apps the user watches.
    ok("product.add", json{{"ios", (*id)->id}, {"countries", {"us"}}});
    chart("free", {"1", "2"});
    auto charts = ok("app.charts", json{{"app", (*id)->id},
                                        {"countries", {"de", "fr", "us"}},
                                        {"country", "fr"},
                                        {"category", "9999"}});
    EXPECT_TRUE(charts.is_null()) << "no stored page in that country";
    // Now the country has a stored page. Category 9999 is not among the page's categories, so the
    // answer falls back to the first of them.
    charts = ok("app.charts", json{{"app", (*id)->id},
                                   {"countries", {"de", "zz", "fr", "us"}},
                                   {"country", "us"},
                                   {"category", "9999"}});
    ASSERT_FALSE(charts.is_null());
    EXPECT_EQ(charts["category"], "6014") << "the page's first chart category";
    ASSERT_EQ(charts["lines"].size(), 3u);
    EXPECT_EQ(charts["lines"][0]["kind"], "free");
    // Without `days` the line has 30 points, oldest first; the last is today's, where app 2 stands
    // second in the stored chart.
    EXPECT_EQ(charts["lines"][0]["points"].size(), 30u);
    EXPECT_EQ(charts["lines"][0]["points"].back(), 2) << "today's place";
    EXPECT_EQ(charts["lines"][0]["now"], 2);
    std::vector<std::string> order;
    for (const auto& c : charts["countries"])
        order.push_back(c["country"]);
    // The app has a place in us alone, so us moves ahead of de and fr although it was asked for
    // last.
    EXPECT_EQ(order, (std::vector<std::string>{"us", "de", "fr"}))
        << "placed countries first; a code of no country passed over";
    // The stored chart has just two apps, so the two entries include the app itself.
    EXPECT_EQ(charts["around"].size(), 2u);
    EXPECT_FALSE(charts["paidApp"]);
    // A long list of the same codes costs what its distinct codes cost: each is read once.
    std::vector<std::string> many(100'000, "us");
    // The odd one out is at the very end and in capitals: it is found only if the whole list is
    // gone through and codes are lower-cased before comparing.
    many.back() = "DE";
    charts = ok("app.charts", json{{"app", (*id)->id}, {"countries", many}, {"country", "us"}});
    order.clear();
    for (const auto& c : charts["countries"])
        order.push_back(c["country"]);
    EXPECT_EQ(order, (std::vector<std::string>{"us", "de"}));
}

// Every operation that takes a window of days answers for any integer count, with stored data
// for the window to reach.
TEST_F(ChartOpsTest, EveryDayCountIsAnsweredWhereverAWindowIsTaken) {
    auto page = app("2");
    page.categories = {{"6014", "Games"}};
    page.ratings = 120;
    page.rating = 4.5;
    // Saved for yesterday and for today, so that the rating operations have two days of data to
    // reach.
    ASSERT_TRUE(db::save_page(*engine_->db, "us", page, std::nullopt, kNow - kDay));
    ASSERT_TRUE(db::save_page(*engine_->db, "us", page, std::nullopt, kNow));
    // The first value() opens the lookup's result, the second the app in it; either throws if
    // empty, which ends the test.
    const std::int64_t id = db::find_app_by_key(*engine_->db, "2").value().value().id;
    const std::int64_t product = ok("product.add", json{{"ios", id}, {"countries", {"us"}}})["id"];
    const std::int64_t query =
        ok("keywords.add",
           json{{"text", "sleep"}, {"product", product}, {"countries", {"us"}}})["queries"][0];
    chart("free", {"1", "2"}, 1);
    chart("free", {"2", "1"});
    const std::vector<std::pair<std::string, json>> operations = {
        {"app.charts", json{{"app", id}, {"countries", {"us"}}, {"country", "us"}}},
        {"charts.movers", json{{"country", "us"}, {"category", "6014"}}},
        {"keyword.history", json{{"query", query}, {"product", product}, {"apps", {id}}}},
        {"happenings", json{{"product", product}, {"app", id}, {"countries", {"us"}}}},
        {"overview", json{{"product", product}}},
        {"app.ratings", json{{"app", id}, {"countries", {"us"}}}},
        {"app.ratingDays", json{{"app", id}, {"country", "us"}}},
    };
    const std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    const std::int64_t highest = std::numeric_limits<std::int64_t>::max();
    // The extremes are where day arithmetic breaks: the lowest value has no positive counterpart
    // in 64 bits, and the highest times 86'400 seconds does not fit.
    const std::vector<std::int64_t> counts = {lowest, lowest + 1, -36'501, -3'661,      -1,     0,
                                              1,      3'661,      36'501,  highest - 1, highest};
    for (const auto& [method, args] : operations)
        for (const auto days : counts) {
            // A fresh copy for each count, since `args` belongs to the table. The 7 operations and
            // 11 counts make 77 calls.
            auto with_days = args;
            with_days["days"] = days;
            // Uses call() rather than ok(), so that a failure can name the operation and the count
            // that caused it.
            auto answer = call(method, with_days);
            EXPECT_TRUE(answer) << method << " " << days << ": "
                                << (answer ? "" : engine::api_error_text(answer.error()));
        }
    // Here a negative count means no days at all, unlike charts.movers, which raises it to 1.
    auto empty = ok("app.charts",
                    json{{"app", id}, {"countries", {"us"}}, {"country", "us"}, {"days", lowest}});
    ASSERT_FALSE(empty.is_null());
    EXPECT_EQ(empty["lines"][0]["points"], json::array()) << "as empty a window as 0 days";
}

TEST_F(ChartOpsTest, AppChartsWithoutAStoredPageIsNull) {
    // An unknown app is answered with null, not an error, even with a window of 2^62 days.
    EXPECT_TRUE(ok("app.charts", json{{"app", 9999},
                                      {"countries", json::array()},
                                      {"country", "us"},
                                      {"days", std::int64_t{1} << 62}})
                    .is_null());
    // `countries` is missing, and no app is stored in this test: the refusal, instead of null,
    // shows that arguments are checked before the app is looked up.
    EXPECT_EQ(fails("app.charts", json{{"app", 1}, {"country", "us"}}).code, "VALIDATION_FAILED");
}

}  // namespace
}  // namespace velmora::api
