/*
 * Runs single jobs through run_job against a scripted store and a movable clock, then checks the
 * store calls, the stored rows and the events. Each test scripts answers by key, builds a job,
 * usually passes it through claimed() so that it has a real queue row, and runs it. A script hands
 * out its answers in order and repeats the last one, so a test that wants a newer answer adds it
 * and takes the older one off with next(). Events pile up until take_events() is called, which is
 * why some tests call it between steps.
 */
#include "velmora/engine/checks/run_job.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "checks/support/check_engine.hpp"
#include "velmora/db/foundation/days.hpp"
#include "velmora/db/foundation/queue.hpp"
#include "velmora/engine/checks/jobs.hpp"

namespace velmora::engine {
namespace {

core::AppInfo ios_app(const std::string& key, const std::string& name) {
    core::AppInfo a;
    a.store = core::Store::ios;
    a.key = key;
    a.name = name;
    return a;
}

// Only the key depends on i. Distinct keys are what make the reviews count as separate rows when
// they are stored.
stores::StoreReview review(int i) {
    stores::StoreReview r;
    r.key = fmt::format("r{}", i);
    r.stars = 4;
    r.title = "fine";
    r.body = "ok";
    r.time = "2023-11-14T10:00:00Z";
    return r;
}

class RunJobTest : public testing::CheckEngineTest {
  protected:
    // Queues a job and claims it as the worker would.
    db::Job claimed(const db::NewJob& job) {
        exec("DELETE FROM jobs");  // the worker settles jobs; here they are simply dropped
        EXPECT_TRUE(db::enqueue_jobs(*db, {job}, db::RunChoice::manual));
        // The claim names a source, not a job. With all other rows deleted above, the job it
        // returns can only be the one just queued.
        auto got = db::claim_job(*db, job.source);
        // There are two layers to unwrap: the outer one tells whether the claim itself worked, the
        // inner one whether it found a job.
        if (!got || !*got) {
            // The ASSERT macros of gtest need a function returning void, so this one records the
            // failure and hands back an empty job.
            ADD_FAILURE() << "nothing to claim for " << job.key;
            return {};
        }
        return **got;
    }
    // Returns the kind of the store error in r. A success, or an error that did not come from the
    // store, falls back to http, so the result only tells something to a caller that expects
    // another kind, as the callers here do.
    stores::StoreErrorKind failure(const JobResult& r) {
        EXPECT_FALSE(r);
        if (r || !r.error().store_error())
            return stores::StoreErrorKind::http;
        return r.error().store_error()->kind();
    }
};

TEST_F(RunJobTest, SharedAnswersYoungerThanADayAreUsed) {
    app(10, "100", "Notes");
    product(1, "app", "Notes Pro", 10, {"us"});
    track(1, 1, "todo list", "us");
    // The two ages sit on either side of the limit: at 86399 seconds the shared answer is used and
    // the store is not asked, at 86400 it is too old and the store is searched once.
    for (const std::int64_t age : {86399, 86400}) {
        SCOPED_TRACE(age);
        db::SearchAnswer shared;
        shared.ids = {100, 200};
        shared.source = "shared";
        shared.at = clock.now_secs() - age;
        {
            // The map belongs to the engine and is guarded by its own mutex. The inner block
            // releases the lock before run_job, which has to reach the same map.
            std::lock_guard lock(engine->shared_answers_mutex);
            engine->shared_answers[{"todo list", "us", "iphone"}] = shared;
        }
        source->searches.add("todo list:us", std::vector{ios_app("300", "Other")});
        auto job = claimed(search_job(1, 1));
        ASSERT_TRUE(run_job(*engine, job));
        EXPECT_EQ(source->count("search:todo list"), age < 86400 ? 0u : 1u);
        // The entry is gone in both rounds, whether it was used or was too old.
        EXPECT_TRUE(engine->shared_answers.empty());
        EXPECT_EQ(count("jobs"), 0);  // the answer's storage finished the job
        EXPECT_EQ(types(take_events()).back(), "keyword");
        // More than a day passes, so the second round falls on a later day than the answer stored
        // by the first.
        clock.advance(std::chrono::hours(25));
    }
}

TEST_F(RunJobTest, AnEmptyAnswerIsCheckedAgainstTheWeather) {
    app(10, "100", "Notes");
    product(1, "app", "Notes Pro", 10, {"us"});
    track(1, 1, "zzzq", "us");
    // An empty result may mean that nobody matches the word or that the store's answers have
    // stopped making sense. A search for "weather" decides: if that is empty too, the job fails as
    // unreadable and nothing is stored.
    source->searches.add("zzzq:us", std::vector<core::AppInfo>{});
    source->searches.add("weather:us", std::vector<core::AppInfo>{});
    auto job = claimed(search_job(1, 1));
    auto r = run_job(*engine, job);
    ASSERT_EQ(failure(r), stores::StoreErrorKind::unreadable);
    EXPECT_EQ(r.error().store_error()->text(), "an empty answer for every word");
    EXPECT_EQ(count("latest"), 0);
    EXPECT_TRUE(take_events().empty());

    // The script keeps its last answer: queue one with apps and drop the empty one.
    source->searches.add("weather:us", std::vector{ios_app("5", "Weather")});
    (void)source->searches.next("weather:us");  // the empty one, dropped
    // The same job is run again without a new claim, since run_job left it unsettled after the
    // failure. Now "weather" finds an app, so the empty answer is believed and stored with a total
    // of 0.
    ASSERT_TRUE(run_job(*engine, job));
    EXPECT_EQ(value<std::int64_t>("SELECT total FROM latest"), 0);
}

TEST_F(RunJobTest, APageReadLooksTheAppUpFirstWithoutAFreshSnapshot) {
    stores::PageRead page;
    page.info = ios_app("100", "Notes");
    // Script keys differ by call: pages use key then country ("100:us"), lookups use country then
    // the keys joined by commas ("us:100").
    source->pages.add("100:us", page);
    source->lookups.add("us:100", std::vector{ios_app("100", "Notes")});
    ASSERT_TRUE(run_job(*engine, claimed(page_job("100", "us", 1))));
    EXPECT_EQ(source->count("lookup:"), 1u);  // never seen: looked up
    // One second short of a day after the first read, the snapshot still counts as fresh and no
    // lookup is added.
    clock.advance(std::chrono::seconds(86399));
    ASSERT_TRUE(run_job(*engine, claimed(page_job("100", "us", 1))));
    EXPECT_EQ(source->count("lookup:"), 1u);
    // A full day after the second read, the app is looked up again whichever of the earlier reads
    // the age is measured from.
    clock.advance(std::chrono::seconds(86400));
    ASSERT_TRUE(run_job(*engine, claimed(page_job("100", "us", 1))));
    EXPECT_EQ(source->count("lookup:"), 2u);
    // A failing lookup ends the job with its error.
    clock.advance(std::chrono::seconds(86400));
    // Only the lookup is scripted to fail. The page script still holds its good answer, so the
    // timeout must come from the lookup.
    source->lookups.add("us:100", std::unexpected(stores::StoreError::timeout()));
    (void)source->lookups.next("us:100");  // the older answer, taken off
    EXPECT_EQ(failure(run_job(*engine, claimed(page_job("100", "us", 1)))),
              stores::StoreErrorKind::timeout);
}

TEST_F(RunJobTest, ReviewPagesGoOnWhileFullAndNew) {
    app(10, "100", "Notes");
    product(1, "app", "Notes Pro", 10, {"us"});
    exec(
        "INSERT INTO reviews (app_id,country,key,stars,title,body,at,lang,seen_at) "
        "VALUES (10,'us','old',5,'','',1,'en',1)");
    std::vector<stores::StoreReview> page1, page2;
    // Page one holds r0 to r44 and page two r45 to r88, so no review is seen twice and every one
    // of them is new to the library.
    for (int i = 0; i < 45; ++i)
        page1.push_back(review(i));
    for (int i = 45; i < 89; ++i)
        page2.push_back(review(i));
    source->feeds.add("100:us:1", page1);
    source->feeds.add("100:us:2", page2);
    ASSERT_TRUE(run_job(*engine, claimed(reviews_job("100", "us", 2))));
    EXPECT_EQ(source->count("feed:"), 2u);  // 45 new go on; 44 stop
    // The 90 rows are the one inserted above plus 45 and 44 from the two pages.
    EXPECT_EQ(count("reviews"), 90);
    // An app the library does not know asks nothing.
    ASSERT_TRUE(run_job(*engine, claimed(reviews_job("999", "us", 2))));
    EXPECT_EQ(source->count("feed:999"), 0u);
}

TEST_F(RunJobTest, UnknownKindsAndOddPayloads) {
    db::Job job;
    job.id = 1;
    // Kinds are matched with their case, so "Search" is unknown. run_job reports success for it
    // and asks nothing of the store.
    job.kind = "Search";
    EXPECT_TRUE(run_job(*engine, job));
    // A lookup whose keys are not a list asks with an empty list and still announces.
    source->lookups.add("us:", std::vector<core::AppInfo>{});
    auto lookup = claimed(lookup_jobs(std::vector<std::string>{"1"}, "us", 1));
    // The payload is changed after the claim, so the job keeps a normal queue row while its "keys"
    // is a string instead of a list.
    lookup.payload["keys"] = "1";
    ASSERT_TRUE(run_job(*engine, lookup));
    EXPECT_EQ(source->calls().back(), "lookup:us:");
    EXPECT_EQ(types(take_events()), std::vector<std::string>{"apps"});
    // A developer with no apps stores nothing and says nothing.
    source->developers.add("7:us", std::vector<core::AppInfo>{});
    ASSERT_TRUE(run_job(*engine, claimed(developer_job("7", "us"))));
    EXPECT_TRUE(take_events().empty());
}

TEST_F(RunJobTest, LookupsCompareTheRatingWithTheLastOneStoredBefore) {
    app(10, "100", "Notes");
    product(1, "app", "Notes Pro", 10, {"us"});
    const std::int64_t today = db::day_of(clock.now_secs());
    struct Case {
        const char* name;
        std::string key;
        // Without a value no earlier rating is inserted, so there is nothing to compare with.
        std::optional<std::int64_t> rated_days_ago;  // the stored rating of 4.5
        bool drop_alert;
    };
    const Case cases[] = {
        {"rated yesterday", "100", 1, true},
        {"rated 59 days ago", "100", 59, true},
        {"only rated 61 days ago", "100", 61, false},
        {"never rated", "100", std::nullopt, false},
        {"not in the library", "999", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one database. Ratings or alerts left by the case before would change
        // both the comparison and the count.
        exec("DELETE FROM ratings; DELETE FROM alert_events");
        if (c.rated_days_ago) {
            exec(
                fmt::format("INSERT INTO ratings (app_id,country,day,average,count) VALUES "
                            "(10,'us',{},4.5,1000)",
                            today - *c.rated_days_ago));
        }
        auto record = ios_app(c.key, "Notes");
        // The fall is from 4.5 to 4.4. It raises an alert only if the earlier rating is recent
        // enough: 59 days is, 61 days is not.
        record.rating = 4.4;
        record.ratings = 1010;
        source->lookups.add("us:" + c.key, std::vector{record});
        ASSERT_TRUE(run_job(*engine, claimed(lookup_jobs(std::vector{c.key}, "us", 1))));
        EXPECT_EQ(source->calls().back(), "lookup:us:" + c.key);
        EXPECT_EQ(count("alert_events WHERE event LIKE '%rating_drop%'"), c.drop_alert ? 1 : 0);
        // The answer's own rating is stored as the day's row.
        EXPECT_EQ(count(fmt::format("ratings r JOIN apps a ON a.id=r.app_id WHERE a.key='{}' AND "
                                    "r.day={} AND r.average=4.4",
                                    c.key, today)),
                  1);
        // The lookup is announced in the same way with or without an alert, also for key 999,
        // which the lookup itself adds to the library.
        EXPECT_EQ(types(take_events()), std::vector<std::string>{"apps"});
    }
}

TEST_F(RunJobTest, ARatingDropIsSeenWhetherThePageOrTheLookupIsReadFirst) {
    // Page answers and lookups both carry the rating, and the page read stores the day's rating
    // too: the previous rating is the one of an earlier day in either order.
    app(10, "100", "Notes");
    product(1, "app", "Notes Pro", 10, {"us"});
    const auto rated = [](double rating) {
        auto record = ios_app("100", "Notes");
        record.rating = rating;
        record.ratings = 1000;
        return record;
    };
    // Each read answers with the newest scripted answer (the older one is taken off first).
    const auto script = [](auto& answers, const std::string& key, auto answer) {
        answers.add(key, std::move(answer));
        (void)answers.next(key);  // the older answer, taken off
    };
    const auto read = [&](std::string_view kind, double rating) {
        // The lookup is scripted for page reads too, because a page read looks the app up first
        // when its snapshot is a day old. Both sources must then give the same rating.
        script(source->lookups, "us:100", std::vector{rated(rating)});
        // kind is a string_view, so this compares the text and not the addresses of the literals.
        if (kind == "page") {
            script(source->pages, "100:us", stores::PageRead{rated(rating), {}, {}, {}});
            ASSERT_TRUE(run_job(*engine, claimed(page_job("100", "us", 1))));
        } else {
            ASSERT_TRUE(
                run_job(*engine, claimed(lookup_jobs(std::vector<std::string>{"100"}, "us", 1))));
        }
    };
    for (const auto& [first, second] : {std::pair{"page", "lookup"}, std::pair{"lookup", "page"}}) {
        SCOPED_TRACE(fmt::format("{} first", first));
        exec("DELETE FROM ratings; DELETE FROM alert_events");
        read(first, 4.62);
        read(second, 4.62);
        // The day has to change between the two ratings: the previous rating is searched on
        // earlier days only. With 4.62 stored yesterday, both reads of today see a fall to 4.52,
        // yet just one alert may come of it.
        clock.advance(std::chrono::hours(24));
        read(first, 4.52);
        read(second, 4.52);
        EXPECT_EQ(count("alert_events WHERE event LIKE '%rating_drop%'"), 1);
        // The same day read again raises nothing more.
        read(second, 4.52);
        EXPECT_EQ(count("alert_events WHERE event LIKE '%rating_drop%'"), 1);
        clock.advance(std::chrono::hours(24));
        take_events();
    }
}

TEST_F(RunJobTest, LookupFailuresStoreNothing) {
    app(10, "100", "Notes");
    source->lookups.add("us:100", std::unexpected(stores::StoreError::timeout()));
    const auto r = run_job(*engine, claimed(lookup_jobs(std::vector<std::string>{"100"}, "us", 1)));
    EXPECT_EQ(failure(r), stores::StoreErrorKind::timeout);
    EXPECT_EQ(count("ratings"), 0);
    EXPECT_TRUE(take_events().empty());
}

TEST_F(RunJobTest, ChartsAskTheStoreForTheirKindAndTheRatingCounts) {
    struct Case {
        core::ChartKind chart;
        std::string kind;
        // The number the store uses for the chart in its request, which also starts the script
        // key: free in category 6014 is "0:6014:us".
        int store_kind;
        bool lookup;
    };
    const Case cases[] = {
        {core::ChartKind::free, "free", 0, true},
        {core::ChartKind::paid, "paid", 1, true},
        {core::ChartKind::grossing, "grossing", 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::string chart_key = fmt::format("{}:6014:us", c.store_kind);
        source->charts.add(chart_key, std::vector{ios_app("100", "Notes"), ios_app("110", "Todo")});
        auto rated = std::vector{ios_app("100", "Notes"), ios_app("110", "Todo")};
        rated[0].ratings = 5230;
        rated[1].ratings = 100;
        source->lookups.add("us:100,110", rated);
        // The source keeps its call log over all cases, so each case compares with the counts
        // taken before its own run.
        const auto lookups_before = source->count("lookup:");
        const auto charts_before = source->count("chart:" + chart_key);
        ASSERT_TRUE(run_job(*engine, claimed(chart_job(c.chart, "6014", "us", 2))));
        EXPECT_EQ(source->count("chart:" + chart_key), charts_before + 1);
        EXPECT_EQ(source->count("lookup:"), lookups_before + (c.lookup ? 1 : 0));
        const std::string where =
            fmt::format("charts WHERE kind='{}' AND category='6014' AND country='us'", c.kind);
        ASSERT_EQ(count(where), 1);
        if (c.lookup) {
            // Apps are stored as pairs of library id and rating count in chart order, not by their
            // store keys.
            EXPECT_EQ(value<std::string>("SELECT apps FROM " + where),
                      fmt::format("[[{},5230],[{},100]]",
                                  value<std::int64_t>("SELECT id FROM apps WHERE key='100'"),
                                  value<std::int64_t>("SELECT id FROM apps WHERE key='110'")));
            // With an even number of counts the median is one of them, not their mean: 100 and
            // 5230 give 5230, not 2665.
            EXPECT_EQ(value<std::int64_t>("SELECT median FROM " + where), 5230);
        } else {
            EXPECT_EQ(count(where + " AND median IS NULL"), 1);
        }
        const auto sent = take_events();
        ASSERT_FALSE(sent.empty());
        // Only the last event is compared, since others may come before it.
        EXPECT_EQ(sent.back(),
                  (nlohmann::json{{"type", "chart"}, {"country", "us"}, {"category", "6014"}}));
    }
    // A kind the app does not know (a row changed outside it) fails before the store is asked.
    const auto charts_before = source->count("chart:");
    auto weekly = chart_job(core::ChartKind::free, "6014", "us", 2);
    // The key is changed along with the payload, so the queue row itself names the unknown kind
    // too.
    weekly.key = "chart:weekly:6014:us";
    weekly.payload["kind"] = "weekly";
    EXPECT_FALSE(run_job(*engine, claimed(weekly)));
    EXPECT_EQ(source->count("chart:"), charts_before);
    EXPECT_EQ(count("charts WHERE kind NOT IN ('free','paid','grossing')"), 0);
}

TEST_F(RunJobTest, AChartWhoseLookupFailsKeepsItsMedianAndFailsOnlyWithItsOwnFetch) {
    auto rated = ios_app("100", "Notes");
    rated.ratings = 700;
    // An empty category leaves its place in the key empty, hence "0::us".
    source->charts.add("0::us", std::vector{ios_app("100", "Notes")});
    source->lookups.add("us:100", std::vector{rated});
    // The two answers are used in order: the first day's lookup gives the count of 700, the second
    // day's times out.
    source->lookups.add("us:100", std::unexpected(stores::StoreError::timeout()));
    ASSERT_TRUE(run_job(*engine, claimed(chart_job(core::ChartKind::free, "", "us", 2))));
    EXPECT_EQ(value<std::int64_t>("SELECT median FROM charts WHERE kind='free'"), 700);
    // The rating counts cannot be read: the chart is stored without them, the median stays.
    clock.advance(std::chrono::hours(24));
    ASSERT_TRUE(run_job(*engine, claimed(chart_job(core::ChartKind::free, "", "us", 2))));
    EXPECT_EQ(value<std::int64_t>("SELECT median FROM charts WHERE kind='free'"), 700);
    EXPECT_EQ(
        value<std::string>("SELECT apps FROM charts WHERE kind='free'"),
        fmt::format("[[{},null]]", value<std::int64_t>("SELECT id FROM apps WHERE key='100'")));
    // Both days count as checked, because the chart itself was read each time.
    EXPECT_EQ(count("chart_checks"), 2);
    // A failed chart fetch stores nothing of the day.
    source->charts.add("0::de", std::unexpected(stores::StoreError::unreadable("no chart")));
    const auto r = run_job(*engine, claimed(chart_job(core::ChartKind::free, "", "de", 2)));
    EXPECT_EQ(failure(r), stores::StoreErrorKind::unreadable);
    EXPECT_EQ(count("charts WHERE country='de'"), 0);
    // The chart comes first and names the apps to look up, so without it there is no lookup.
    EXPECT_EQ(source->count("lookup:de"), 0u);
}

TEST_F(RunJobTest, PlaySearchAddress) {
    // The space becomes a plus and the country is written in capitals, while the language stays
    // "en" for any country given here.
    EXPECT_EQ(play_search_address("photo editor", "de"),
              "https://play.google.com/store/search?q=photo+editor&c=apps&hl=en&gl=DE");
}

}  // namespace
}  // namespace velmora::engine
