// The shared pool end to end: the daily lookup fills the shared answers from the fake online
// service, the search jobs take them instead of asking the store, and the answers this computer
// fetches itself go out to the pool through the service hooks.
#include <gtest/gtest.h>

#include "service/support/service_engine.hpp"
#include "velmora/core/time/rfc3339.hpp"
#include "velmora/db/foundation/outbox.hpp"
#include "velmora/db/foundation/queue.hpp"
#include "velmora/db/keywords/queries.hpp"
#include "velmora/db/keywords/tracked.hpp"
#include "velmora/db/library/product_edits.hpp"
#include "velmora/engine/checks/jobs.hpp"
#include "velmora/engine/checks/run_job.hpp"
#include "velmora/engine/checks/service_calls.hpp"
#include "velmora/engine/service/outbox_delivery.hpp"
#include "velmora/engine/service/pool_payload.hpp"
#include "velmora/engine/service/service_hooks.hpp"
#include "velmora/engine/service/shared_ranks.hpp"
#include "velmora/engine/testing/fake_source.hpp"
#include "velmora/engine/testing/found_app.hpp"

namespace velmora::engine {
namespace {

using nlohmann::json;

using testing::found_app;

class SharedAnswerFlowTest : public testing::ServiceEngineTest {
  protected:
    // The hooks overwrite a process-wide set of calls, so the old set is copied in the initialiser
    // list, before the body installs anything. The fake store already exists when the body runs,
    // because members are initialised first.
    SharedAnswerFlowTest() : saved_calls(check_service_calls()) {
        engine->source = store;
        install_service_hooks(*engine);
        db::NewProduct p;
        p.kind = "idea";
        p.name = "Idea";
        p.countries = {"us"};
        const auto id = db::add_product(*engine->db, p).value();
        const std::vector<std::string> keywords = {"Maps", "Notes"};
        // Two keywords in one country on one platform give two queries, whose ids the loop below
        // sorts into maps and notes. An id left at 0 means that its query was not found.
        const std::vector<core::CountryCode> countries = {"us"};
        EXPECT_TRUE(db::track_keywords(*engine->db, id, keywords, countries, core::Platform::iphone,
                                       "you"));
        const auto queries = db::queries_to_check(*engine->db).value();
        for (const auto& q : queries) {
            const auto place = db::query_by_id(*engine->db, q.query_id).value();
            (place.text == "Maps" ? maps : notes) = q.query_id;
        }
    }
    // The process-wide check calls go back to what they were before the hooks were installed.
    ~SharedAnswerFlowTest() override { check_service_calls() = saved_calls; }

    // Queues the job and runs it as a worker would, after claiming it.
    JobResult run(const db::NewJob& job) {
        EXPECT_TRUE(db::enqueue_jobs(*engine->db, {job}, db::RunChoice::manual));
        auto claimed = db::claim_job(*engine->db, job.source);
        // Two layers are checked: whether the claim itself worked, and whether it found a job.
        // Either failure marks the test as failed and returns an empty result, so the caller does
        // not run a job that is not there.
        if (!claimed || !*claimed) {
            ADD_FAILURE() << "nothing to claim for " << job.key;
            return {};
        }
        return run_job(*engine, **claimed);
    }
    // Tells where the current answer of a query came from: "shared" for the pool, "device" for a
    // search made here, and "none" when no value could be read.
    std::string answer_source(std::int64_t query_id) {
        auto reader = db::read_connection(*engine->db);
        return reader
            ->query_one<std::string>("SELECT source FROM latest WHERE query_id = " +
                                     std::to_string(query_id))
            .value_or("none");
    }
    std::vector<db::OutboxItem> queued() { return db::due_outbox(*engine->db).value(); }

    CheckServiceCalls saved_calls;
    std::shared_ptr<testing::FakeSource> store = std::make_shared<testing::FakeSource>();
    std::int64_t maps = 0;
    std::int64_t notes = 0;
};

TEST_F(SharedAnswerFlowTest, ASharedAnswerReplacesTheStoreAndIsNotSharedAgain) {
    ASSERT_NE(maps, 0);
    ASSERT_NE(notes, 0);
    // The JSON library takes a braced list as an object only if each element is a pair that starts
    // with a string. The extra braces around the entry make "results" an array holding one object.
    fake.set_lookup_answer(json{{"results",
                                 {{{"keyword", "maps"},
                                   {"country", "us"},
                                   {"platform", "iphone"},
                                   {"at", core::rfc3339_text(kNow - 100).value()},
                                   {"apps", {1, 2}}}}}});
    // The pool supplies only app ids, so their details still come from the store, through one
    // lookup for both ids. That is a lookup and not a search, which is why the search count below
    // stays at 0.
    store->lookups.add("us:1,2", std::vector{found_app("1"), found_app("2")});
    // Has to run before the search job, since it stores the shared answer that the job then finds.
    lookup_shared_ranks(*engine);
    ASSERT_EQ(fake.requests_to("/v1/pool/lookup").size(), 1u);
    EXPECT_EQ(store->calls(), (std::vector<std::string>{"lookup:us:1,2"}));

    ASSERT_TRUE(run(search_job(maps, 1)));
    EXPECT_EQ(store->count("search:"), 0u);
    EXPECT_EQ(answer_source(maps), "shared");
    // An answer taken from the pool must not be queued for it, or the same result would go round
    // again.
    EXPECT_TRUE(queued().empty());
    EXPECT_EQ(event_types(), (std::vector<std::string>{"keyword"}));

    // A search without a shared answer asks the store, and its answer goes to the pool.
    store->searches.add("Notes:us", std::vector{found_app("3"), found_app("4")});
    // The pool holds nothing for this query, so the job falls through to the store's search.
    ASSERT_TRUE(run(search_job(notes, 1)));
    EXPECT_EQ(store->count("search:Notes:us"), 1u);
    EXPECT_EQ(answer_source(notes), "device");
    EXPECT_EQ(event_types(), (std::vector<std::string>{"keyword"}));
    const auto items = queued();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].kind, "pool");
    // The store is searched for "Notes" as it was typed, while the pool gets the keyword in lower
    // case and the app ids as numbers instead of text.
    EXPECT_EQ(items[0].payload["keyword"], "notes");
    EXPECT_EQ(items[0].payload["apps"], json({3, 4}));

    // Queueing and sending are separate steps: until this call the answer exists only in the
    // outbox, and after it the item is gone from there and present in the pool.
    ASSERT_TRUE(deliver_outbox(*engine).ok());
    const auto pool = fake.pool_results();
    ASSERT_EQ(pool.size(), 1u);
    EXPECT_EQ(pool[0]["keyword"], "notes");
    EXPECT_TRUE(queued().empty());
}

// The setting affects the queueing alone: the answer is still stored as "device" and the keyword
// event still goes out.
TEST_F(SharedAnswerFlowTest, SharingOffStoresAndAnnouncesWithoutQueueing) {
    engine->settings.shared_results = false;
    store->searches.add("Notes:us", std::vector{found_app("3")});
    ASSERT_TRUE(run(search_job(notes, 1)));
    EXPECT_EQ(answer_source(notes), "device");
    EXPECT_EQ(event_types(), (std::vector<std::string>{"keyword"}));
    EXPECT_TRUE(queued().empty());
}

TEST_F(SharedAnswerFlowTest, GooglePlayPoolRequestsAreSignedByTheServiceClient) {
    // Google Play ids are package names, so the apps are text here, unlike the numeric ids of the
    // iPhone pool.
    fake.set_play_lookup_answer(json{
        {"results", {{{"at", core::rfc3339_text(kNow - 10).value()}, {"apps", {"com.maps"}}}}}});
    // This job asks the pool while it runs, with no separate lookup beforehand as in the iPhone
    // flow.
    ASSERT_TRUE(run(playsearch_job(maps, 1)));
    const auto asked = fake.requests_to("/v1/pool/play/lookup");
    ASSERT_EQ(asked.size(), 1u);
    // The fake checked the signature, so the request went out signed with the device key.
    EXPECT_TRUE(asked[0].verified);
    EXPECT_EQ(asked[0].json(), (json{{"items", {{{"keyword", "maps"}, {"country", "us"}}}}}));
    // The pool's list was stored, so no Google Play answer of this computer was shared.
    EXPECT_TRUE(queued().empty());
}

}  // namespace
}  // namespace velmora::engine
