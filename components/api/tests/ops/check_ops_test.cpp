/*
 * Checks the operations that queue searches on request, undo changes, and report coverage, failed
 * checks and alert events. Each test starts with one product, adds keywords through track(), calls
 * the API and then looks at what reached the search queue and which events were sent. Tracking
 * through the database queues no search by itself, so a job found by claim_searches() was put
 * there by the tested call or by the test's own enqueueing. Claiming uses jobs up, and types()
 * likewise hands out events once, so the order of these calls within a test matters.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../api_fixture.hpp"
#include "velmora/db/checks/check_writes.hpp"
#include "velmora/db/foundation/queue.hpp"
#include "velmora/db/foundation/undo.hpp"
#include "velmora/db/keywords/tracked.hpp"
#include "velmora/db/library/product_edits.hpp"
#include "velmora/db/results/alert_events.hpp"
#include "velmora/engine/checks/alert_text.hpp"
#include "velmora/engine/checks/jobs.hpp"
#include "velmora/engine/host/engine_status.hpp"

namespace velmora::api {
namespace {

using nlohmann::json;

constexpr std::int64_t kNow = 1'772'359'200;  // 2026-03-01 10:00:00 UTC

class CheckOpsTest : public testing::ApiFixture {
  protected:
    void SetUp() override {
        // Set before the base fixture starts, so that whatever it sets up already sees kNow.
        clock.set_now_secs(kNow);
        ApiFixture::SetUp();
        db::NewProduct idea;
        idea.kind = "idea";
        idea.name = "Habits";
        idea.countries = {"us"};
        auto id = db::add_product(*engine_->db, idea);
        ASSERT_TRUE(id);
        product = *id;
    }

    // Tracks keywords for the fixture's product. On failure it records the error and gives an
    // empty result, as a function with a return value cannot use ASSERT; callers should check the
    // sizes before they index into it.
    db::TrackResult track(std::vector<std::string> texts,
                          std::vector<core::CountryCode> countries = {"us"}) {
        auto tracked = db::track_keywords(*engine_->db, product, texts, countries,
                                          core::Platform::iphone, "you");
        EXPECT_TRUE(tracked);
        return tracked ? *tracked : db::TrackResult{};
    }

    // Claims every due search job: the query ids in claim order.
    std::vector<std::int64_t> claim_searches() {
        // Claims until no job is due or a claim fails. A claimed job is not handed out again,
        // which ends the loop and makes a second call give just the jobs that became due since. A
        // job without a query id shows as -1, so it cannot pass for a real one.
        std::vector<std::int64_t> out;
        for (;;) {
            auto job = db::claim_job(*engine_->db, core::JobSource::apple_search);
            EXPECT_TRUE(job);
            if (!job || !*job)
                return out;
            out.push_back((*job)->query_id.value_or(-1));
        }
    }

    std::int64_t product = 0;
};

TEST_F(CheckOpsTest, CheckQueriesQueuesOneDueJobPerKnownQuery) {
    auto tracked = track({"habit", "tracker"});
    ASSERT_EQ(tracked.queries.size(), 2u);
    const auto first = tracked.queries[0];
    const auto second = tracked.queries[1];

    // Duplicates give one job (one per key); an id without a query queues nothing.
    auto events = engine::subscribe_events(*engine_);
    // Three ids, one job: the repeated id is merged and 99'999 has no query. One progress event
    // covers the whole call.
    EXPECT_EQ(ok("check.queries", json{{"ids", {first, first, 99'999}}}), json(nullptr));
    EXPECT_EQ(types(events), std::vector<std::string>{"progress"});
    EXPECT_EQ(claim_searches(), std::vector<std::int64_t>{first});

    // A job that waits for a later time becomes due now.
    ASSERT_TRUE(
        db::enqueue_jobs(*engine_->db, {engine::search_job(second, 3)}, db::RunChoice::none));
    // Claiming the job and putting it back for an hour later gives a job that exists but is not
    // due, as the empty claim below confirms.
    auto claimed = db::claim_job(*engine_->db, core::JobSource::apple_search);
    ASSERT_TRUE(claimed && *claimed);
    ASSERT_TRUE(db::requeue_job(*engine_->db, (*claimed)->id, kNow + 3'600, true));
    EXPECT_EQ(claim_searches(), std::vector<std::int64_t>{});
    // The waiting job must be brought forward; merely skipping it as already queued would leave
    // nothing to claim.
    ok("check.queries", json{{"ids", {second}}});
    EXPECT_EQ(claim_searches(), std::vector<std::int64_t>{second});

    // An empty list queues nothing and still announces progress.
    EXPECT_EQ(ok("check.queries", json{{"ids", json::array()}}), json(nullptr));
    // One event from the call for `second` and one from the empty list. The changes made straight
    // in the database sent none.
    EXPECT_EQ(types(events), (std::vector<std::string>{"progress", "progress"}));
    EXPECT_EQ(claim_searches(), std::vector<std::int64_t>{});
}

// One wrong element spoils the whole list, and 7.0 is refused as a product id although it is a
// whole number. The detail starts with the name of the argument at fault.
TEST_F(CheckOpsTest, CheckingRefusesBadArgumentsBeforeQueueing) {
    struct Case {
        std::string method;
        json args;
        std::string detail_start;
    };
    const std::vector<Case> cases = {
        {"check.queries", json::object(), "ids: "},
        {"check.queries", json{{"ids", {1, "2"}}}, "ids: "},
        {"check.tracked", json{{"ids", 5}}, "ids: "},
        {"check.product", json::object(), "product: "},
        {"check.product", json{{"product", 7.0}}, "product: "},
        {"undo", json::object(), "id: "},
        {"events", json{{"limit", "10"}}, "limit: "},
    };
    // Gives the product a query, so that a call which wrongly went ahead would have something to
    // queue.
    track({"habit"});
    auto events = engine::subscribe_events(*engine_);
    for (const auto& c : cases) {
        auto error = fails(c.method, c.args);
        EXPECT_EQ(error.code, "VALIDATION_FAILED") << c.method << " " << c.args.dump();
        EXPECT_TRUE(error.detail.value_or("").starts_with(c.detail_start))
            << c.method << ": " << error.detail.value_or("");
    }
    EXPECT_EQ(types(events), std::vector<std::string>{});
    EXPECT_EQ(claim_searches(), std::vector<std::int64_t>{});
}

TEST_F(CheckOpsTest, CheckTrackedSkipsDeletedRowsAndKeepsOrder) {
    auto tracked = track({"habit", "tracker", "streak"});
    ASSERT_EQ(tracked.tracked.size(), 3u);
    ASSERT_TRUE(
        db::untrack_keywords(*engine_->db, std::vector<std::int64_t>{tracked.tracked[0]}, "you"));
    EXPECT_EQ(ok("check.tracked",
                 json{{"ids", {tracked.tracked[2], tracked.tracked[0], tracked.tracked[1]}}}),
              json(nullptr));
    // The claims follow the order of the request, 2 then 1, with the untracked 0 left out.
    // `tracked` and `queries` run in parallel, so the same index means the same keyword.
    EXPECT_EQ(claim_searches(),
              (std::vector<std::int64_t>{tracked.queries[2], tracked.queries[1]}));
    // None left: nothing queued, still null.
    EXPECT_EQ(ok("check.tracked", json{{"ids", {tracked.tracked[0]}}}), json(nullptr));
    EXPECT_EQ(claim_searches(), std::vector<std::int64_t>{});
}

TEST_F(CheckOpsTest, CheckAllAndCheckProductPlanManualRuns) {
    auto tracked = track({"habit", "tracker"});
    // An unknown product is no error here: the answer is the usual status, and nothing is queued.
    auto status = ok("check.product", json{{"product", 4'242}});
    EXPECT_TRUE(status.contains("progress"));
    EXPECT_EQ(claim_searches(), std::vector<std::int64_t>{});

    status = ok("check.all");
    EXPECT_EQ(status["progress"]["running"], true);
    // Two keywords in one country on one platform make two searches.
    EXPECT_EQ(status["progress"]["total"], 2);
    auto claimed = claim_searches();
    // The order in which a full check is claimed is not part of this test, so the ids are sorted
    // before they are compared.
    std::sort(claimed.begin(), claimed.end());
    EXPECT_EQ(claimed, tracked.queries);

    status = ok("check.product", json{{"product", product}});
    EXPECT_TRUE(status["progress"].is_object());
}

TEST_F(CheckOpsTest, UndoOnceThenNotHereAnyMore) {
    EXPECT_EQ(ok("changes"), json::array());
    auto tracked = track({"habit"});
    // The undo id is optional and is read unchecked below, so the test stops here without one.
    ASSERT_TRUE(tracked.undo);
    auto changes = ok("changes");
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0]["id"], *tracked.undo);
    EXPECT_EQ(changes[0]["by"], "you");
    EXPECT_EQ(changes[0]["at"], kNow);
    EXPECT_TRUE(changes[0]["label"].is_string());
    EXPECT_EQ(changes[0].dump().find("\"at\""), 1u);  // keys in byte order

    auto events = engine::subscribe_events(*engine_);
    EXPECT_EQ(ok("undo", json{{"id", *tracked.undo}}), json(nullptr));
    EXPECT_EQ(types(events), std::vector<std::string>{"library"});
    EXPECT_EQ(ok("changes"), json::array());
    // Undoing must take the tracked keyword away too, not just the entry in the list: no query is
    // left to check.
    auto db_rows = db::queries_to_check(*engine_->db);
    ASSERT_TRUE(db_rows);
    EXPECT_TRUE(db_rows->empty());

    // A change that was already undone is answered like an id that never existed, and neither
    // attempt sends an event.
    auto again = fails("undo", json{{"id", *tracked.undo}});
    EXPECT_EQ(again.code, "NOT_FOUND");
    EXPECT_EQ(again.message, "That is not here any more.");
    EXPECT_EQ(fails("undo", json{{"id", 123'456}}).code, "NOT_FOUND");
    EXPECT_EQ(types(events), std::vector<std::string>{});
}

// Each track() call makes one change, so 60 calls exceed the limit of 50 by ten. The falling ids
// and the match with the front of undo_list() show that the newest are kept.
TEST_F(CheckOpsTest, ChangesListsTheNewestFifty) {
    for (int i = 0; i < 60; ++i)
        track({"word " + std::to_string(i)});
    auto changes = ok("changes");
    ASSERT_EQ(changes.size(), 50u);
    EXPECT_GT(changes[0]["id"].get<std::int64_t>(), changes[49]["id"].get<std::int64_t>());
    auto newest = db::undo_list(*engine_->db);
    ASSERT_TRUE(newest);
    EXPECT_EQ(changes[0]["id"], newest->front().id);
}

TEST_F(CheckOpsTest, CoverageCountsTheRoundAtTheCurrentSpeed) {
    auto empty = ok("checks.coverage");
    EXPECT_EQ(empty, (json{{"searches", 0}, {"left", 0}, {"perMinute", 10.0}}));
    // The JSON library treats 10 and 10.0 as equal, so the comparison above would also pass for an
    // integer; this checks the type itself.
    EXPECT_TRUE(empty["perMinute"].is_number_float());

    track({"habit", "tracker"}, {"us", "de"});
    // Two keywords in two countries make 2 * 2 = 4 searches. Pausing the product takes its
    // searches out of the round.
    EXPECT_EQ(ok("checks.coverage")["searches"], 4);
    ASSERT_TRUE(db::pause_product(*engine_->db, product, true));
    EXPECT_EQ(ok("checks.coverage")["searches"], 0);
}

TEST_F(CheckOpsTest, FailedChecksOfTrackedQueries) {
    EXPECT_EQ(ok("checks.failed"), json::array());
    auto tracked = track({"habit"});
    // Giving up needs the id of a claimed job, so one is queued and claimed first.
    ASSERT_TRUE(db::enqueue_jobs(*engine_->db, {engine::search_job(tracked.queries[0], 0)},
                                 db::RunChoice::none));
    auto job = db::claim_job(*engine_->db, core::JobSource::apple_search);
    ASSERT_TRUE(job && *job);
    // The clock stands still in this test, so the failure is dated kNow, and the reason given here
    // must come back word for word.
    ASSERT_TRUE(db::give_up_search_job(*engine_->db, (*job)->id, tracked.queries[0],
                                       "The store did not answer."));
    EXPECT_EQ(ok("checks.failed"), json::array({json{{"queryId", tracked.queries[0]},
                                                     {"text", "habit"},
                                                     {"country", "us"},
                                                     {"at", kNow},
                                                     {"reason", "The store did not answer."},
                                                     {"hasOld", false}}}));
}

TEST_F(CheckOpsTest, EventsReadAsPlainWordsNewestFirst) {
    std::vector<json> stored;
    // Stored in the order 9, 8, 7, so stored[2] is the newest. All three have the same time, so
    // time alone cannot settle their order.
    for (int to : {9, 8, 7}) {
        json event = engine::sample_alert_event();
        event["to"] = to;
        stored.push_back(event);
        ASSERT_TRUE(db::insert_alert_event(*engine_->db, "rank", "rank:" + std::to_string(to),
                                           product, event, std::vector<std::string>{"computer"}));
    }
    struct Case {
        json args;
        std::size_t rows;
    };
    // A limit of 0 gives no rows, while -1 acts like no limit and gives all 3.
    for (const auto& c : std::vector<Case>{{json::object(), 3},
                                           {json{{"limit", 0}}, 0},
                                           {json{{"limit", 2}}, 2},
                                           {json{{"limit", -1}}, 3}}) {
        auto rows = ok("events", c.args);
        // Must stop the test on a wrong count: with more than 3 rows, the unsigned 2 - i below
        // would wrap round and index far outside `stored`.
        ASSERT_EQ(rows.size(), c.rows) << c.args.dump();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // Row 0 matches stored[2] and row 1 matches stored[1], so a limit of 2 shows the
            // events for 7 and 8.
            auto text = engine::alert_text(stored[2 - i]);
            EXPECT_EQ(rows[i], (json{{"at", kNow}, {"title", text.title}, {"body", text.body}}));
        }
    }
    // Guards the comparisons above: if the texts were empty or the same for different events, rows
    // in the wrong order would pass as well.
    EXPECT_FALSE(engine::alert_text(stored[0]).title.empty());
    EXPECT_NE(engine::alert_text(stored[0]).body, engine::alert_text(stored[2]).body);
}

}  // namespace
}  // namespace velmora::api
