#include "velmora/db/foundation/queue.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "pinned_db_fixture.hpp"

namespace velmora::db {
namespace {

NewJob search(std::int64_t query, std::int64_t priority = 5) {
    return {"search",
            "search:" + std::to_string(query),
            core::JobSource::apple_search,
            nlohmann::json{{"query", query}},
            priority,
            query};
}

NewJob page(const std::string& key, std::int64_t priority = 5) {
    return {"page",   "page:" + key, core::JobSource::apple_page, nlohmann::json::object(),
            priority, std::nullopt};
}

class QueueTest : public testing_support::PinnedDbTest {
  protected:
    void SetUp() override {
        PinnedDbTest::SetUp();
        exec(
            "INSERT INTO keywords (id,text,norm) VALUES (1,'a','a'),(2,'b','b'),(3,'c','c');"
            "INSERT INTO queries (id,keyword_id,country,platform) VALUES "
            "(1,1,'us','iphone'),(2,2,'us','iphone'),(3,3,'us','iphone'),(4,1,'de','iphone'),"
            "(5,2,'de','ipad'),(6,3,'fr','iphone')");
    }
    std::optional<std::int64_t> enqueue(std::vector<NewJob> jobs, RunChoice run) {
        auto r = enqueue_jobs(*db, jobs, run);
        EXPECT_TRUE(r) << db_error_debug(r.error());
        return r.value_or(std::nullopt);
    }
};

TEST_F(QueueTest, EmptyListsAndRunChoices) {
    EXPECT_EQ(enqueue({}, RunChoice::manual), std::nullopt);
    EXPECT_EQ(value("SELECT count(*) FROM runs"), 0);
    EXPECT_EQ(enqueue({page("1")}, RunChoice::none), std::nullopt);
    const auto manual = enqueue({search(1)}, RunChoice::manual);
    ASSERT_TRUE(manual);
    // An automatic run choice joins the open manual run.
    EXPECT_EQ(enqueue({search(2)}, RunChoice::automatic), manual);
    EXPECT_EQ(value("SELECT manual FROM runs"), 1);
    EXPECT_EQ(value("SELECT total FROM runs"), 2);
    EXPECT_EQ(value("SELECT json_extract(payload,'$.query') FROM jobs WHERE key='search:2'"), 2);
}

TEST_F(QueueTest, AKeyAlreadyQueuedIsNotAddedAgain) {
    const auto first = enqueue({search(1, 5)}, RunChoice::automatic);
    exec("UPDATE jobs SET next_at=1700003600");
    // Lower priority wins, the job stays in its run, the new run does not count it.
    exec("UPDATE runs SET finished=1");
    const auto second = enqueue({search(1, 3), search(2)}, RunChoice::automatic);
    ASSERT_NE(first, second);
    EXPECT_EQ(value("SELECT count(*) FROM jobs"), 2);
    EXPECT_EQ(value("SELECT priority FROM jobs WHERE key='search:1'"), 3);
    EXPECT_EQ(value("SELECT next_at FROM jobs WHERE key='search:1'"), 1700003600);
    EXPECT_EQ(value("SELECT run_id FROM jobs WHERE key='search:1'"), *first);
    EXPECT_EQ(value("SELECT total FROM runs WHERE id=" + std::to_string(*second)), 1);
    // A higher priority changes nothing; priority 0 makes it due at once.
    enqueue({search(1, 9)}, RunChoice::none);
    EXPECT_EQ(value("SELECT priority FROM jobs WHERE key='search:1'"), 3);
    enqueue({search(1, 0)}, RunChoice::none);
    EXPECT_EQ(value("SELECT next_at FROM jobs WHERE key='search:1'"), 0);
    EXPECT_EQ(value("SELECT priority FROM jobs WHERE key='search:1'"), 0);
}

TEST_F(QueueTest, AJobWithoutARunJoinsTheNewOneAndCounts) {
    enqueue({search(3)}, RunChoice::none);
    const auto run = enqueue({search(1), search(2), search(3)}, RunChoice::automatic);
    ASSERT_TRUE(run);
    EXPECT_EQ(value("SELECT total FROM runs"), 3);
    EXPECT_EQ(value("SELECT count(*) FROM jobs WHERE run_id=" + std::to_string(*run)), 3);
}

TEST_F(QueueTest, RunsCountSearchJobsAndFinishWithTheirLastJob) {
    // Page jobs only: total 0, the run stays open until they are done.
    const auto pages = enqueue({page("a"), page("b")}, RunChoice::automatic);
    EXPECT_EQ(value("SELECT total FROM runs"), 0);
    auto status = run_status(*db).value();
    EXPECT_TRUE(status.running);
    EXPECT_EQ(status.waiting_pages, 2);
    const auto ids =
        read_connection(*db)->query_all<std::int64_t>("SELECT id FROM jobs ORDER BY id").value();
    ASSERT_TRUE(complete_job(*db, ids[0], true));
    EXPECT_TRUE(run_status(*db).value().running);
    ASSERT_TRUE(complete_job(*db, ids[1], false));
    status = run_status(*db).value();
    EXPECT_FALSE(status.running);
    EXPECT_EQ(status.finished, clock.now_secs());
    EXPECT_EQ(status.done + status.failed, 0);
    ASSERT_TRUE(complete_job(*db, ids[1], true));  // already gone: no error

    // Search jobs: failed, done and shared counted by finish_job in the caller's transaction.
    const auto run = enqueue({search(1), search(2), search(3)}, RunChoice::manual);
    ASSERT_NE(run, pages);
    const auto jobs =
        read_connection(*db)->query_all<std::int64_t>("SELECT id FROM jobs ORDER BY id").value();
    ASSERT_TRUE(complete_job(*db, jobs[0], false));
    ASSERT_TRUE(
        write_transaction(*db, [&](WriteTx& w) { return finish_job(w, jobs[1], true, true); }));
    status = run_status(*db).value();
    EXPECT_EQ(status, (RunStatus{true, 3, 1, 1, 1, clock.now_secs(), std::nullopt, 0}));
    ASSERT_TRUE(
        write_transaction(*db, [&](WriteTx& w) { return finish_job(w, jobs[2], true, false); }));
    status = run_status(*db).value();
    EXPECT_EQ(status.done, 2);
    EXPECT_FALSE(status.running);
}

TEST_F(QueueTest, AFinishedJobsIdIsNeverGivenToALaterJob) {
    // A search answered inside its answer transaction, then finished again by the worker that
    // claimed it: the job queued in between must not be the one removed.
    enqueue({page("a"), search(1)}, RunChoice::automatic);
    auto claimed = claim_job(*db, core::JobSource::apple_search).value();
    ASSERT_TRUE(claimed);
    ASSERT_TRUE(write_transaction(
        *db, [&](WriteTx& w) { return finish_job(w, claimed->id, true, false); }));
    enqueue({search(2)}, RunChoice::automatic);
    ASSERT_TRUE(complete_job(*db, claimed->id, true));
    EXPECT_EQ(value("SELECT count(*) FROM jobs WHERE key='search:2'"), 1);
    EXPECT_GT(value("SELECT id FROM jobs WHERE key='search:2'"), claimed->id);

    // Nor once the queue has been empty, or with the mark lost (the ids in the table still count).
    exec("DELETE FROM jobs");
    enqueue({search(3)}, RunChoice::none);
    const auto third = value("SELECT id FROM jobs WHERE key='search:3'");
    EXPECT_GT(third, claimed->id + 1);
    exec("DELETE FROM settings WHERE key LIKE 'row_id_mark:%'");
    enqueue({search(4), search(3), search(5)}, RunChoice::none);
    EXPECT_EQ(value("SELECT id FROM jobs WHERE key='search:4'"), third + 1);
    EXPECT_EQ(value("SELECT id FROM jobs WHERE key='search:5'"), third + 2);
}

TEST_F(QueueTest, RunStatusWithoutARun) {
    enqueue({page("x")}, RunChoice::none);
    EXPECT_EQ(run_status(*db).value(), (RunStatus{false, 0, 0, 0, 0, 0, std::nullopt, 1}));
}

TEST_F(QueueTest, ClaimsByAgedPriority) {
    enqueue({search(1, 3)}, RunChoice::none);
    clock.advance(std::chrono::hours(5));  // aged: 3 - 2 = 1
    enqueue({search(2, 2), search(3, 1), page("p", 0)}, RunChoice::none);
    // search:1 (aged 1) and search:3 (1) tie: the older id goes first.
    std::vector<std::string> order;
    while (auto job = claim_job(*db, core::JobSource::apple_search).value()) {
        order.push_back(job->payload.dump());
        EXPECT_EQ(job->attempts, 1);
        EXPECT_EQ(job->source, core::JobSource::apple_search);
    }
    EXPECT_EQ(order,
              (std::vector<std::string>{R"({"query":1})", R"({"query":3})", R"({"query":2})"}));
    EXPECT_EQ(value("SELECT count(*) FROM jobs WHERE state='running'"), 3);
    // Due times: a requeued job waits for its time; a given-back attempt is returned.
    const auto id = value("SELECT id FROM jobs WHERE key='search:2'");
    ASSERT_TRUE(requeue_job(*db, id, clock.now_secs() + 60, true));
    EXPECT_FALSE(claim_job(*db, core::JobSource::apple_search).value());
    clock.advance(std::chrono::seconds(60));
    auto again = claim_job(*db, core::JobSource::apple_search).value();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->id, id);
    EXPECT_EQ(again->attempts, 1);
    EXPECT_EQ(again->query_id, 2);
    EXPECT_EQ(again->run_id, std::nullopt);
}

TEST_F(QueueTest, StartUpResetGivesAttemptsBackAndClosesEmptyRuns) {
    enqueue({search(1), search(2)}, RunChoice::automatic);
    exec("INSERT INTO runs (started) VALUES (5)");  // an open run without jobs
    ASSERT_TRUE(claim_job(*db, core::JobSource::apple_search).value());
    exec("UPDATE jobs SET state='running', attempts=0 WHERE key='search:2'");
    clock.advance(std::chrono::seconds(10));
    db.reset();
    db = open_db((dir / "velmora.db").string(), OpenOptions{&clock}).value();
    EXPECT_EQ(value("SELECT count(*) FROM jobs WHERE state='queued' AND attempts=0"), 2);
    EXPECT_EQ(value("SELECT finished FROM runs WHERE started=5"), clock.now_secs());
    EXPECT_TRUE(run_status(*db).value().finished.has_value());
    EXPECT_EQ(value("SELECT count(*) FROM runs WHERE finished IS NULL"), 1);
}

TEST_F(QueueTest, CountryStatus) {
    exec(
        "INSERT INTO products (id,kind,name,created_at) VALUES (1,'app','P',0),(2,'app','Q',0);"
        "INSERT INTO tracked (product_id,query_id,added_at) VALUES (1,1,0),(2,1,0),(1,2,0),"
        "(1,3,0),(1,4,0),(1,5,0),(1,6,0);"
        "INSERT INTO latest (query_id,at,total,apps,top) VALUES (1,100,0,x'','[]'),"
        "(6,50,0,x'','[]');"
        "INSERT INTO failures VALUES (2,100,'x'),(5,10,'y')");
    enqueue({search(4)}, RunChoice::none);
    const auto rows = country_status(*db, 100).value();
    EXPECT_EQ(rows, (std::vector<CountryStatus>{
                        {"us", 3, 0, 1, 1}, {"fr", 1, 0, 0, 0}, {"de", 2, 1, 0, 0}}));
    // Since 0 (before any run), only queries with an answer count as done: one never checked
    // is not.
    const auto all = country_status(*db, 0).value();
    EXPECT_EQ(all, (std::vector<CountryStatus>{
                       {"us", 3, 0, 1, 1}, {"fr", 1, 0, 1, 0}, {"de", 2, 1, 0, 1}}));
}

TEST_F(QueueTest, QueueCountsAndReviewJobs) {
    enqueue(
        {page("a"),
         search(1),
         search(2),
         {"reviews", "reviews:123:us", core::JobSource::apple_feeds, nullptr, 1, std::nullopt},
         {"reviews", "reviews:123:de", core::JobSource::apple_feeds, nullptr, 1, std::nullopt},
         {"reviews", "reviews:1234:us", core::JobSource::apple_feeds, nullptr, 1, std::nullopt}},
        RunChoice::none);
    exec("UPDATE jobs SET next_at=50 WHERE key='search:2'");
    exec("UPDATE jobs SET next_at=70 WHERE key='search:1'");
    // A row whose source the app does not know (changed outside it) is not counted.
    exec(
        "INSERT INTO jobs (kind,key,source,payload,priority,created_at) VALUES "
        "('page','page:x','other','{}',1,0)");
    auto counts = queue_by_source(*db).value();
    std::sort(counts.begin(), counts.end(),
              [](const auto& a, const auto& b) { return a.source < b.source; });
    EXPECT_EQ(counts, (std::vector<QueueCount>{{core::JobSource::apple_search, 2, 50},
                                               {core::JobSource::apple_page, 1, 0},
                                               {core::JobSource::apple_feeds, 3, 0}}));
    EXPECT_EQ(review_jobs_waiting(*db, "123").value(), 2);
    EXPECT_EQ(review_jobs_waiting(*db, "12").value(), 0);
}

TEST_F(QueueTest, AFailedEnqueueAddsNothing) {
    // A query that does not exist breaks the foreign key of the second job.
    auto r = enqueue_jobs(*db, {search(1), search(99)}, RunChoice::manual);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().primary_code(), SQLITE_CONSTRAINT);
    EXPECT_EQ(value("SELECT count(*) FROM jobs"), 0);
    EXPECT_EQ(value("SELECT count(*) FROM runs"), 0);
}

}  // namespace
}  // namespace velmora::db

namespace velmora::db {
namespace {

DbResult<void> done_or(DbResult<std::int64_t> r) {
    if (!r) {
        return std::unexpected(r.error());
    }
    return {};
}

// The search that spares reading every waiting job must pick exactly the job the ordering
// statement picks, whatever the queue holds.
TEST_F(QueueTest, TheClaimSearchAgreesWithTheOrderingStatement) {
    std::mt19937_64 random(20261218);
    const auto pick = [&](std::int64_t lo, std::int64_t hi) {
        return std::uniform_int_distribution<std::int64_t>(lo, hi)(random);
    };
    const std::int64_t now = 1'700'000'000;
    int compared = 0;
    for (int round = 0; round < 100; ++round) {
        // Rounds 60 and on: big queues, most jobs at the lowest priority, aged a few whole steps
        // give or take a second, where an error of one step in the bound shows.
        const bool tight = round >= 60;
        const auto jobs = tight ? pick(260, 700) : pick(0, round < 40 ? 40 : 700);
        const auto max_priority = tight ? 5 : (round % 3 == 0 ? 3 : (round % 3 == 1 ? 12 : 2000));
        const auto max_age = round % 4 == 0 ? 3600 : (round % 4 == 1 ? 86400 : 40 * 86400);
        const auto base = tight ? pick(2, 6) : pick(0, 6);  // often no job of priority 0
        ASSERT_TRUE(write_transaction(*db, [&](WriteTx& w) -> DbResult<void> {
            if (auto d = w.execute("DELETE FROM jobs"); !d) {
                return d;
            }
            for (std::int64_t i = 0; i < jobs; ++i) {
                const bool future = pick(0, 20) == 0;
                const auto priority = base + (tight && pick(0, 3) != 0 ? 0 : pick(0, max_priority));
                // In the tight rounds the lowest priority holds only young jobs, so that an older
                // job of a higher priority can overtake them by one step.
                const auto steps = pick(0, priority == base ? 1 : 4);
                TRY(w.run(
                    "INSERT INTO jobs (kind,key,source,payload,priority,state,next_at,created_at) "
                    "VALUES ('page',?1,?2,'{}',?3,?4,?5,?6)",
                    "page:" + std::to_string(i), pick(0, 5) == 0 ? "other" : "apple_page", priority,
                    pick(0, 6) == 0 ? "running" : "queued",
                    pick(0, 4) == 0 ? now + pick(1, 3600) : 0,
                    future  ? now + pick(1, 30000)
                    : tight ? now - (steps * 7200 + pick(-1, 1))
                            : now - (pick(0, 3) == 0 ? pick(0, max_age) : pick(0, 3600))));
            }
            return {};
        }));
        auto w = db->lock_writer();
        for (const std::int64_t at : {now, now + 1800, now + 7200 * 3}) {
            const auto expected =
                detail::next_job_by_statement(*w, core::JobSource::apple_page, at);
            const auto got = detail::next_job(*w, core::JobSource::apple_page, at);
            ASSERT_TRUE(expected && got);
            ASSERT_EQ(*got, *expected) << "round " << round << " at " << at;
            ++compared;
        }
    }
    EXPECT_EQ(compared, 300);

    // Many fresh jobs of priority 2 (aged 2), and one old job of a higher priority that ages to
    // just below, level with or just above them: found only by looking past the first priority
    // with the age bound, where one step or one id too many or too few changes the answer.
    struct OldJob {
        std::int64_t priority;
        std::int64_t age;
        bool first;  // added before the fresh jobs (a lower id)
        bool wins;
    };
    for (const OldJob& old : {
             OldJob{4, 4 * 7200, false, true},      // aged 0
             OldJob{5, 4 * 7200, false, true},      // aged 1
             OldJob{6, 4 * 7200, false, false},     // aged 2, a higher id
             OldJob{6, 4 * 7200, true, true},       // aged 2, a lower id
             OldJob{5, 4 * 7200 - 1, false, false}  // three whole steps only: aged 2
         }) {
        SCOPED_TRACE(fmt::format("priority {} age {} first {}", old.priority, old.age, old.first));
        ASSERT_TRUE(write_transaction(*db, [&](WriteTx& w) -> DbResult<void> {
            if (auto d = w.execute("DELETE FROM jobs"); !d) {
                return d;
            }
            const auto add_old = [&] {
                return w.run(
                    "INSERT INTO jobs (kind,key,source,payload,priority,created_at) "
                    "VALUES ('page','page:old','apple_page','{}',?1,?2)",
                    old.priority, now - old.age);
            };
            if (old.first) {
                TRY(add_old());
            }
            for (int i = 0; i < 400; ++i) {
                TRY(
                    w.run("INSERT INTO jobs (kind,key,source,payload,priority,created_at) VALUES "
                          "('page',?1,'apple_page','{}',2,?2)",
                          "page:" + std::to_string(i), now - 60));
            }
            return old.first ? DbResult<void>{} : done_or(add_old());
        }));
        auto w = db->lock_writer();
        const auto winner =
            w->query_one<std::int64_t>(old.wins ? "SELECT id FROM jobs WHERE key='page:old'"
                                                : "SELECT min(id) FROM jobs WHERE key<>'page:old'");
        EXPECT_EQ(detail::next_job_by_statement(*w, core::JobSource::apple_page, now).value(),
                  winner.value());
        EXPECT_EQ(detail::next_job(*w, core::JobSource::apple_page, now).value(), winner.value());
    }
}

// The claim learns the oldest job's age from a count the writer keeps beside the queue. That
// count must follow every way the queue changes: jobs added, re-dated and removed by statements
// of any shape, a transaction rolled back, and jobs added by another program on the same file.
// 300 fresh jobs of priority 2 fill the first priority; a job of priority 4 made four steps old
// ages to 0 and wins only when the claim knows that age (taking the fresh jobs for the oldest, it
// would stop at the first of them).
TEST_F(QueueTest, TheOldestJobIsKnownHoweverTheQueueChanges) {
    const std::int64_t now = kStart;
    ASSERT_TRUE(write_transaction(*db, [&](WriteTx& w) -> DbResult<void> {
        for (int i = 0; i < 300; ++i) {
            TRY(
                w.run("INSERT INTO jobs (kind,key,source,payload,priority,created_at) VALUES "
                      "('page',?1,'apple_page','{}',2,?2)",
                      "page:fresh" + std::to_string(i), now - 60));
        }
        return {};
    }));
    const auto id_of = [&](const std::string& key) {
        return value<std::optional<std::int64_t>>("SELECT id FROM jobs WHERE key='" + key + "'");
    };
    const auto first_fresh = value("SELECT min(id) FROM jobs");
    const auto claimed_next = [&](std::optional<std::int64_t> expected) {
        auto w = db->lock_writer();
        const auto got = detail::next_job(*w, core::JobSource::apple_page, now);
        ASSERT_TRUE(got) << db_error_debug(got.error());
        EXPECT_EQ(*got,
                  detail::next_job_by_statement(*w, core::JobSource::apple_page, now).value());
        EXPECT_EQ(*got, expected);
    };
    claimed_next(first_fresh);

    struct Step {
        const char* what;
        std::string sql;
        const char* winner;  // the key of the job that must be claimed, or none for a fresh one
    };
    const std::string old_at = std::to_string(now - 4 * 7200);
    const auto add = [&](const char* key, const std::string& at) {
        return fmt::format(
            "INSERT INTO jobs (kind,key,source,payload,priority,created_at) "
            "VALUES ('page','{}','apple_page','{{}}',4,{})",
            key, at);
    };
    const std::vector<Step> steps = {
        {"added", add("page:old", old_at), "page:old"},
        {"a second of the same age added", add("page:old2", old_at), "page:old"},
        {"the first removed", "DELETE FROM jobs WHERE key='page:old'", "page:old2"},
        {"the second removed", "DELETE FROM jobs WHERE key='page:old2'", nullptr},
        {"added again, fresh", add("page:old", std::to_string(now - 60)), nullptr},
        {"re-dated", "UPDATE jobs SET created_at=" + old_at + " WHERE key='page:old'", "page:old"},
        {"re-dated back", "UPDATE jobs SET created_at=created_at+4*7200 WHERE key='page:old'",
         nullptr},
        {"replaced", "INSERT OR REPLACE " + add("page:old", old_at).substr(7), "page:old"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        exec(step.sql);
        claimed_next(step.winner ? id_of(step.winner) : first_fresh);
    }

    // A removal rolled back leaves the job, and its age, where they were.
    const auto rolled_back = write_transaction(*db, [&](WriteTx& w) -> DbResult<void> {
        TRY(w.run("DELETE FROM jobs WHERE key='page:old'"));
        return std::unexpected(DbError::statement("given up"));
    });
    ASSERT_FALSE(rolled_back);
    claimed_next(id_of("page:old"));
    exec("DELETE FROM jobs WHERE key='page:old'");
    claimed_next(first_fresh);

    // Another program adds an old job and then removes it while this one holds the file open;
    // the claim after each sees the change.
    if (std::system("command -v sqlite3 >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "the sqlite3 shell is not here (scripts/install-deps)";
    }
    const auto shell = [&](const std::string& sql) {
        const std::string command = "sqlite3 -batch '" + db->path() + "' \"" + sql + "\" 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    };
    shell(add("page:old", old_at));
    claimed_next(id_of("page:old"));
    shell("DELETE FROM jobs WHERE key='page:old'");
    claimed_next(first_fresh);
}

}  // namespace
}  // namespace velmora::db
