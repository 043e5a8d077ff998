/*
 * Takes a Play search job from the queue to the stored list against a fake store server. The
 * fixture gives the engine a store client aimed at that server, run() queues and claims one job
 * and hands it to run_job, and the tests look at the requests, tables and events that result. The
 * route decides whether a search goes out directly, through a proxy or not at all, so tests set it
 * before their first run. With shared results on, a recent list from the pool replaces the search.
 */
#include <gtest/gtest.h>

#include "checks/support/check_engine.hpp"
#include "support/fake_proxy.hpp"
#include "support/fake_store_server.hpp"
#include "velmora/db/foundation/queue.hpp"
#include "velmora/engine/checks/jobs.hpp"
#include "velmora/engine/checks/run_job.hpp"
#include "velmora/engine/checks/service_calls.hpp"
#include "velmora/stores/http/secret_store.hpp"
#include "velmora/stores/http/store_client.hpp"
#include "velmora/stores/play/play_route.hpp"

namespace velmora::engine {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using stores::testing::FakeProxy;
using stores::testing::FakeStoreServer;

// A Google Play search page with the packages in order.
std::string search_page(const std::vector<std::string>& packages) {
    json list = json::array();
    for (const auto& p : packages) {
        // Positions matter here, not names: the package sits at [0][0] of an app and its title at
        // [3].
        json app = json::array(
            {json::array({p}), nullptr, nullptr, "App " + p, json::array({nullptr, 4.5})});
        list.push_back(json::array({app}));
    }
    json block = json::array({json::array({nullptr, json::array({json::array({})})})});
    // A reference, so that what is pushed changes block itself. The nulls fill places 0 to 21,
    // which puts the list at index 22; the tests depend on its being found there.
    json& holder = block[0][1][0];
    while (holder.size() < 22)
        holder.push_back(nullptr);
    holder.push_back(json::array({list}));
    return "AF_initDataCallback({key: 'ds:1', hash: '2', data:" + block.dump() +
           ", sideChannel: {}});";
}

class PlaySearchJobTest : public testing::CheckEngineTest {
  protected:
    void SetUp() override {
        CheckEngineTest::SetUp();
        stores::StoreClientOptions options = server.client_options(&clock, &jitter);
        options.http.connect_timeout = 10s;
        options.http.total_timeout = 20s;
        engine->store = *stores::build_store_client(options);
        // Keeps the pool out of the way, so a run does not ask it unless a test turns sharing back
        // on.
        set_settings([](Settings& s) { s.shared_results = false; });
        app(12, "com.notes", "Notes", "play");
        product(1, "app", "Notes Pro", std::nullopt, {"de"}, 12);
        track(1, 1, "photo editor", "de");
    }
    void route(std::string mode, std::optional<std::string> proxy) {
        stores::apply_play_proxy(*engine->store, {std::move(mode), std::move(proxy)}, secrets);
    }
    JobResult run() {
        // Clears a job left by an earlier run, so the one claimed is the one queued here.
        exec("DELETE FROM jobs");
        EXPECT_TRUE(db::enqueue_jobs(*db, {playsearch_job(1, 2)}, db::RunChoice::none));
        auto job = db::claim_job(*db, core::JobSource::play_search).value().value();
        return run_job(*engine, job);
    }
    std::optional<std::string> failure_reason() {
        // An empty table means no failure was noted; there would be no row to read a reason from.
        if (count("play_failures") == 0)
            return std::nullopt;
        return value<std::string>("SELECT reason FROM play_failures WHERE query_id=1");
    }

    stores::testing::FixedJitter jitter{0.5};
    FakeStoreServer server;
    stores::MemorySecretStore secrets;
};

TEST_F(PlaySearchJobTest, OwnSearchIsStoredAndAnnounced) {
    server.answer("/store/search", 200, search_page({"com.other", "com.notes"}));
    route("own", std::nullopt);
    ASSERT_TRUE(run());
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The blank in the keyword becomes a plus sign, and the country is sent in capitals.
    EXPECT_EQ(requests[0].target, "/store/search?q=photo+editor&c=apps&hl=en&gl=DE");
    EXPECT_EQ(count("play_lists WHERE query_id=1 AND source='device'"), 1);
    const auto sent = take_events();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), (json{{"type", "keywords"}, {"country", "de"}}));
    // The next list has the app three places lower: a move alert.
    server.answer("/store/search", 200,
                  search_page({"com.a", "com.b", "com.c", "com.other", "com.notes"}));
    // com.notes falls from place 2 to place 5, exactly the 3 places set here, so reaching the
    // limit already raises the alert.
    set_settings([](Settings& s) { s.alerts.rules["move"].value = 3; });
    ASSERT_TRUE(run());
    EXPECT_EQ(value<std::string>("SELECT json_extract(event,'$.type') FROM alert_events"), "moved");
}

TEST_F(PlaySearchJobTest, FailuresByKind) {
    // A page that does not read is noted and the job succeeds.
    server.answer("/store/search", 200, "<html>nothing here</html>");
    route("own", std::nullopt);
    ASSERT_TRUE(run());
    EXPECT_EQ(failure_reason(), "The store changed something. We are on it.");
    // The store slows us down: back to the worker, nothing stored.
    server.answer("/store/search", 429, "", "text/plain");
    // Unlike the unreadable page, this failure is returned as the job's error, so the caller can
    // tell that the store wants fewer requests.
    auto slowed = run();
    ASSERT_FALSE(slowed);
    EXPECT_EQ(slowed.error().store_error()->kind(), stores::StoreErrorKind::slowed);
    EXPECT_EQ(count("play_lists"), 0);
    // A route that allows nothing: done, nothing stored.
    exec("DELETE FROM play_failures");
    route("off", std::nullopt);
    ASSERT_TRUE(run());
    EXPECT_EQ(failure_reason(), std::nullopt);
    // The unreadable page and the 429 made one request each; the route that is off adds none.
    EXPECT_EQ(server.request_count(), 2u);
}

TEST_F(PlaySearchJobTest, ProxyThenOwnFallsBackAndProxyOnlyNotesTheProxy) {
    server.answer("/store/search", 200, search_page({"com.notes"}));
    // Nothing listens on a closed port, so the proxy connection fails and no request reaches the
    // fake store through it.
    const std::string refusing =
        "http://127.0.0.1:" + std::to_string(stores::testing::closed_port());
    route("proxy_then_own", refusing);
    ASSERT_TRUE(run());
    EXPECT_EQ(server.request_count(), 1u);
    EXPECT_EQ(count("play_lists"), 1);
    route("proxy", refusing);
    ASSERT_TRUE(run());
    EXPECT_EQ(failure_reason(), "Your proxy did not answer, so Play ranks are waiting.");
    // Still the one request of the fallback above: with the proxy as the only route, no direct
    // search follows.
    EXPECT_EQ(server.request_count(), 1u);
}

TEST_F(PlaySearchJobTest, APoolListOfTheLastDayIsUsedInstead) {
    set_settings([](Settings& s) { s.shared_results = true; });
    server.answer("/store/search", 200, search_page({"com.other"}));
    route("own", std::nullopt);
    std::string answered_at;
    auto& calls = check_service_calls();
    // check_service_calls hands out a reference, so the replacement would outlast this test if the
    // saved function were not put back at the end.
    const auto saved = calls.call_service;
    // Captures answered_at by reference, so the assignments below change the pool's answer without
    // a new function.
    calls.call_service = [&](Engine&, std::string_view method, std::string_view path,
                             const json& body) -> ApiResult<std::optional<json>> {
        EXPECT_EQ(method, "POST");
        EXPECT_EQ(path, "/v1/pool/play/lookup");
        EXPECT_EQ(body, (json{{"items", {{{"keyword", "photo editor"}, {"country", "de"}}}}}));
        return json{{"results", {{{"at", answered_at}, {"apps", {"com.notes", "com.x"}}}}}};
    };
    answered_at = "2023-11-13T22:13:21Z";  // 86,399 s before now
    ASSERT_TRUE(run());
    EXPECT_EQ(server.request_count(), 0u);
    EXPECT_EQ(count("play_lists WHERE source='shared'"), 1);
    answered_at = "2023-11-13T22:13:20Z";  // a whole day: too old
    ASSERT_TRUE(run());
    EXPECT_EQ(server.request_count(), 1u);
    // A time that cannot be read counts like one that is too old: the store is searched instead.
    answered_at = "not a time";
    ASSERT_TRUE(run());
    EXPECT_EQ(server.request_count(), 2u);
    calls.call_service = saved;
}

}  // namespace
}  // namespace velmora::engine
