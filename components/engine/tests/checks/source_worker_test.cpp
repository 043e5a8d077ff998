/*
 * Drives worker_turn by hand, one turn per claimed job, and checks how the outcome is settled in
 * the queue, in the settings and in the events. A turn returns 0 when it dealt with a job and the
 * next may follow at once, otherwise the seconds to wait. Time moves only when a test moves the
 * clock, so back-offs and slowdowns can be checked to the second. The last test runs one thread
 * per job source instead, to see the workers share the engine.
 */
#include "velmora/engine/checks/source_worker.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "checks/support/check_engine.hpp"
#include "velmora/db/foundation/queue.hpp"
#include "velmora/engine/checks/jobs.hpp"
#include "velmora/engine/checks/queue_jobs.hpp"
#include "velmora/engine/checks/service_calls.hpp"
#include "velmora/engine/checks/slowed.hpp"
#include "velmora/engine/checks/slowed_sources.hpp"
#include "velmora/engine/host/engine_status.hpp"
#include "velmora/engine/platform/logging.hpp"
#include "velmora/engine/testing/found_app.hpp"

namespace velmora::engine {
namespace {

using stores::JobSource;
using stores::StoreError;

class SourceWorkerTest : public testing::CheckEngineTest {
  protected:
    void SetUp() override {
        CheckEngineTest::SetUp();
        app(10, "100", "Notes");
        product(1, "app", "Notes Pro", 10, {"us"});
        track(1, 1, "todo list", "us");
    }
    std::int64_t next_at(const std::string& key) {
        return value<std::int64_t>("SELECT next_at FROM jobs WHERE key='" + key + "'");
    }
};

TEST_F(SourceWorkerTest, TimeoutsBackOffThenGiveUp) {
    source->searches.add("todo list:us", std::unexpected(StoreError::timeout()));
    ASSERT_TRUE(queue_jobs(*engine, {search_job(1, 1)}, db::RunChoice::manual));
    // The script holds one answer and repeats it, so every attempt times out. The four waits
    // belong to attempts 1 to 4.
    for (const std::int64_t backoff : {30, 120, 600, 3600}) {
        EXPECT_EQ(worker_turn(*engine, JobSource::apple_search), 0);
        EXPECT_EQ(next_at("search:1") - clock.now_secs(), backoff);
        // A worker never sleeps longer than 30 seconds here, even when the job is due in 3600.
        EXPECT_EQ(worker_turn(*engine, JobSource::apple_search), 30);  // not due yet
        clock.advance(std::chrono::seconds(backoff));
    }
    take_events();
    // The fifth attempt is the last: the job is removed, the reason is kept with the query, and
    // the run, which has no other job, finishes with one failure.
    EXPECT_EQ(worker_turn(*engine, JobSource::apple_search), 0);
    EXPECT_EQ(count("jobs"), 0);
    EXPECT_EQ(value<std::string>("SELECT reason FROM failures WHERE query_id=1"),
              "The store did not answer.");
    EXPECT_EQ(db::run_status(*db).value().failed, 1);
    EXPECT_EQ(types(take_events()), (std::vector<std::string>{"progress", "finished"}));
}

TEST_F(SourceWorkerTest, AFailedAttemptIsWrittenToTheLogFileUnderTheRunner) {
    start_logging(dir / "logs");
    source->searches.add("todo list:us", std::unexpected(StoreError::timeout()));
    ASSERT_TRUE(queue_jobs(*engine, {search_job(1, 1)}, db::RunChoice::manual));
    // This failure puts the search off by 30 seconds. As the clock stands still, the next turn can
    // only claim the job queued below.
    EXPECT_EQ(worker_turn(*engine, JobSource::apple_search), 0);
    // A job of a kind nobody knows is logged by the same target.
    ASSERT_TRUE(db::enqueue_jobs(*db,
                                 {db::NewJob{"nonesuch", "nonesuch:1", JobSource::apple_search,
                                             nlohmann::json::object(), 0, std::nullopt}},
                                 db::RunChoice::none));
    EXPECT_EQ(worker_turn(*engine, JobSource::apple_search), 0);
    std::string text;
    // The files are read while logging is still on, so a line has to be written out by the time
    // its turn has returned. The folder is searched as a whole because the file's name is not
    // fixed here.
    for (const auto& file : std::filesystem::directory_iterator(dir / "logs")) {
        std::ifstream in(file.path());
        text.append(std::istreambuf_iterator<char>(in), {});
    }
    // The text starts with the space before the level, so whatever stands in front of it on the
    // line is left open, while the newline pins its end.
    EXPECT_NE(
        text.find(
            " warning velmora_engine::runner: the store took too long to answer (kind=search, "
            "attempt=1)\n"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find(" error velmora_engine::runner: unknown job nonesuch\n"), std::string::npos)
        << text;
}

TEST_F(SourceWorkerTest, AJobQueuedWhileASearchIsSettledStaysQueued) {
    // The retried search of an earlier day is answered just as a new check queues another
    // keyword: the answer finishes the search's job, and the worker settling it must not take
    // the new job with it.
    track(1, 2, "habit app", "us");
    source->searches.add("todo list:us", std::vector{testing::found_app("100", "Notes")});
    ASSERT_TRUE(queue_jobs(*engine, {search_job(1, 1)}, db::RunChoice::manual));
    // The table of calls is taken by reference, so a replacement holds for everything in the
    // process until it is put back.
    auto& calls = check_service_calls();
    const CheckServiceCalls saved = calls;
    calls.record_search_results = [&](Engine& e, std::int64_t query_id, std::string_view keyword,
                                      std::string_view country, core::Platform platform,
                                      std::vector<core::AppInfo> apps,
                                      std::optional<std::int64_t> job_id) {
        // The order matters. The real call runs first and finishes the job of search:1; only then
        // is search:2 queued, which is exactly the gap before the worker settles the first job.
        auto recorded = saved.record_search_results(e, query_id, keyword, country, platform,
                                                    std::move(apps), job_id);
        EXPECT_TRUE(queue_jobs(e, {search_job(2, 1)}, db::RunChoice::manual));
        return recorded;
    };
    const auto turn = worker_turn(*engine, JobSource::apple_search);
    // Put back before anything is checked. The replacement refers to locals of this test and must
    // not outlive it.
    calls = saved;
    EXPECT_EQ(turn, 0);
    EXPECT_EQ(count("jobs WHERE key='search:1'"), 0);
    EXPECT_EQ(count("jobs WHERE key='search:2'"), 1);
}

TEST_F(SourceWorkerTest, OfflineWaitsWithoutSpendingAnAttempt) {
    source->searches.add("todo list:us", std::unexpected(StoreError::offline()));
    ASSERT_TRUE(queue_jobs(*engine, {search_job(1, 1)}, db::RunChoice::manual));
    take_events();
    // Seven turns are more than the five attempts a job has, so a spent attempt would show as a
    // job given up.
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(worker_turn(*engine, JobSource::apple_search), 20);
        EXPECT_EQ(next_at("search:1") - clock.now_secs(), 20);
        EXPECT_EQ(value<std::int64_t>("SELECT attempts FROM jobs"), 0);
        clock.advance(std::chrono::seconds(20));
    }
    const auto sent = take_events();
    ASSERT_EQ(sent.size(), 1u);  // one "network" event, no progress
    // Only the change from online to offline is announced, not each failed turn after it.
    EXPECT_EQ(sent[0], (nlohmann::json{{"type", "network"}, {"online", false}}));
    EXPECT_FALSE(engine->online.load());
}

TEST_F(SourceWorkerTest, SlowedSourcesWaitLongerAndSurviveARestart) {
    source->searches.add("todo list:us", std::unexpected(StoreError::slowed()));
    ASSERT_TRUE(queue_jobs(*engine, {search_job(1, 1)}, db::RunChoice::manual));
    // Each round is refused once more. The first turn meets the refusal and returns 0, later turns
    // claim nothing until the wait is over, and at that very second the next round may claim
    // again.
    for (const std::int64_t wait : {900, 3600, 14400}) {
        const std::int64_t now = clock.now_secs();
        EXPECT_EQ(worker_turn(*engine, JobSource::apple_search), 0);
        EXPECT_EQ(value<std::int64_t>("SELECT attempts FROM jobs"), 0);
        const auto state = source_slowdown(*engine, JobSource::apple_search);
        EXPECT_TRUE(state.slowed);
        EXPECT_EQ(state.until, now + wait);
        // The true wait is at least 900 seconds, but a turn reports no more than 30. Five seconds
        // before the end it reports the 5.
        EXPECT_EQ(worker_turn(*engine, JobSource::apple_search), 30);
        clock.set_now_secs(state.until - 5);
        EXPECT_EQ(worker_turn(*engine, JobSource::apple_search), 5);
        clock.set_now_secs(state.until);
    }
    // The slowdown is read from the settings row and not from the engine, because the row is what
    // a new start has to go by. The strikes stay when a wait ends and are cleared by a success.
    const auto stored = value<std::string>("SELECT value FROM settings WHERE key='slowed'");
    auto map = parse_slowed_map(stored);
    EXPECT_EQ(map.at("apple_search").strikes, 3u);
    // Success clears it, stored and announced.
    source->searches.add("todo list:us", std::vector<core::AppInfo>{});
    // The new answer for the keyword is empty, so the search also asks for "weather". One app
    // there, even a blank one, makes the empty answer count as a success.
    source->searches.add("weather:us", std::vector{core::AppInfo{}});
    (void)source->searches.next("todo list:us");  // taken off the script unread
    take_events();
    EXPECT_EQ(worker_turn(*engine, JobSource::apple_search), 0);
    EXPECT_EQ(value<std::string>("SELECT value FROM settings WHERE key='slowed'"), "{}");
    const auto sent = take_events();
    const nlohmann::json cleared = {
        {"type", "slowed"}, {"source", "apple_search"}, {"until", nullptr}};
    EXPECT_EQ(std::count(sent.begin(), sent.end(), cleared), 1);
}

TEST_F(SourceWorkerTest, ThreeUnreadableAnswersMarkTheSourceBroken) {
    source->pages.add("100:us", std::unexpected(StoreError::unreadable("no name")));
    ASSERT_TRUE(queue_jobs(*engine, {page_job("100", "us", 1)}, db::RunChoice::none));
    take_events();
    std::vector<std::string> seen;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(worker_turn(*engine, JobSource::apple_page), 0);
        // Two hours are longer than the longest back-off of 3600 seconds, so the job is due again
        // on each turn. Four turns stay below the five attempts, and the source must be announced
        // as broken once, not again on the fourth.
        clock.advance(std::chrono::hours(2));
        for (const auto& e : take_events())
            seen.push_back(e["type"]);
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "broken"), 1);
}

TEST_F(SourceWorkerTest, NothingIsClaimedOnBatteryUnlessAllowed) {
    source->pages.add("100:us", std::unexpected(StoreError::not_found()));
    ASSERT_TRUE(queue_jobs(*engine, {page_job("100", "us", 1)}, db::RunChoice::none));
    engine->on_battery = true;
    // The job is not even claimed: the turn asks to wait 30 seconds and the row stays queued.
    EXPECT_EQ(worker_turn(*engine, JobSource::apple_page), 30);
    EXPECT_EQ(count("jobs WHERE state='queued'"), 1);
    // The engine's on_battery says how the machine runs, the setting of the same name says whether
    // checks are allowed then.
    set_settings([](Settings& s) { s.on_battery = true; });
    EXPECT_EQ(worker_turn(*engine, JobSource::apple_page), 0);
    EXPECT_EQ(count("jobs"), 0);  // a page NotFound is done
    engine->paused = true;
    EXPECT_EQ(worker_turn(*engine, JobSource::apple_page), 30);
}

TEST_F(SourceWorkerTest, AgedPriorityBeatsAFreshUrgentJob) {
    source->pages.add("1:us", std::unexpected(StoreError::not_found()));
    source->pages.add("2:us", std::unexpected(StoreError::not_found()));
    ASSERT_TRUE(queue_jobs(*engine, {page_job("1", "us", 3)}, db::RunChoice::none));
    // A lower number is more urgent, but waiting counts too. After 21600 seconds, six hours, a job
    // of priority 3 goes before a new one of priority 1.
    clock.advance(std::chrono::seconds(21600));
    ASSERT_TRUE(queue_jobs(*engine, {page_job("2", "us", 1)}, db::RunChoice::none));
    EXPECT_EQ(worker_turn(*engine, JobSource::apple_page), 0);
    // Only one turn was taken, so the last call shows which job was claimed first.
    EXPECT_EQ(source->calls().back(), "page:1:us");
}

TEST_F(SourceWorkerTest, QueueingNothingOpensNoRunAndSaysNothing) {
    ASSERT_TRUE(queue_jobs(*engine, {}, db::RunChoice::manual));
    EXPECT_TRUE(take_events().empty());
    EXPECT_EQ(count("runs"), 0);
    ASSERT_TRUE(
        queue_jobs(*engine, {page_job("1", "us", 3), page_job("1", "us", 1)}, db::RunChoice::none));
    EXPECT_EQ(count("jobs"), 1);
    EXPECT_EQ(value<std::int64_t>("SELECT priority FROM jobs"), 1);
    EXPECT_EQ(types(take_events()), std::vector<std::string>{"progress"});
}

TEST_F(SourceWorkerTest, SixWorkersRunAtMostThreeJobsAndOneFinished) {
    // Atomic because the callback below runs on the worker threads.
    std::atomic<int> gate{0};
    source->during_call = [&](const std::string&) {
        // Hold each request a moment so that jobs overlap.
        for (int i = 0; i < 200 && gate.load() == 0; ++i)
            std::this_thread::yield();
        // Each request lasts at least two milliseconds, which gives other workers time to start
        // theirs.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    std::vector<db::NewJob> jobs;
    // Four sources get eight jobs each, 32 in all. Every answer is one that ends its job on the
    // first attempt, so nothing is put off and a queue can run empty.
    for (int i = 0; i < 8; ++i) {
        const auto key = std::to_string(200 + i);
        source->pages.add(key + ":us", std::unexpected(StoreError::not_found()));
        source->play_pages.add("p" + key + ":us", std::unexpected(StoreError::not_found()));
        source->developers.add(key + ":us", std::vector<core::AppInfo>{});
        source->hints.add("h" + key + ":us", std::vector<std::string>{});
        jobs.push_back(page_job(key, "us", 1));
        jobs.push_back(play_job("p" + key, "us", 1));
        jobs.push_back(developer_job(key, "us"));
        jobs.push_back(hints_job("h" + key, "us", 1));
    }
    ASSERT_TRUE(queue_jobs(*engine, jobs, db::RunChoice::manual));
    take_events();
    std::vector<std::jthread> workers;
    for (auto s : stores::all_job_sources) {
        // The source is copied into the thread, since the loop variable changes while it runs.
        // Everything else is taken by reference and outlives the threads, which are joined below.
        workers.emplace_back([&, s](std::stop_token stop) {
            // The first turn that is not 0 ends the worker. One that finds three jobs running must
            // therefore wait inside its turn, or jobs would be left in the queue.
            while (!stop.stop_requested() && worker_turn(*engine, s, stop) == 0) {
            }
        });
    }
    for (auto& w : workers)
        w.join();  // each ends once its queue is empty
    gate = 1;
    EXPECT_LE(source->max_in_flight(), 3);
    // Without this lower bound the limit of three would also hold if the jobs had simply run one
    // after another.
    EXPECT_GE(source->max_in_flight(), 2);
    EXPECT_EQ(count("jobs"), 0);
    const auto sent = types(take_events());
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "finished"), 1);
    // Several workers may end their last jobs almost together, yet the run is declared finished
    // once and after all other events.
    EXPECT_EQ(sent.back(), "finished");
}

}  // namespace
}  // namespace velmora::engine
