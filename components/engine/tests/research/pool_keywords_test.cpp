#include "velmora/engine/research/pool_keywords.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "service/support/service_engine.hpp"
#include "velmora/engine/service/service_http.hpp"
#include "velmora/engine/start/start_engine.hpp"

namespace velmora::engine {
namespace {

using nlohmann::json;

TEST(PoolRows, OnlyWellFormedRowsOfTheAskedCountryInAnswerOrder) {
    const auto rows = json::parse(R"([
        {"country":"us","keyword":"photo","rank":3},
        {"country":"de","keyword":"foto","rank":1},
        {"country":"US","keyword":"upper","rank":1},
        {"country":"us","keyword":"fraction","rank":3.0},
        {"country":"us","keyword":"text","rank":"3"},
        {"country":"us","keyword":"minus","rank":-1},
        {"country":"us","keyword":"huge","rank":9223372036854775808},
        {"country":"us","keyword":"max","rank":9223372036854775807},
        {"country":"us","keyword":7,"rank":1},
        {"country":"us","rank":1},
        {"country":"us","keyword":"null rank","rank":null},
        "not an object",
        {"country":"us","keyword":"editor","rank":12,"extra":true}
    ])");
    EXPECT_EQ(read_pool_rows(rows, "us"),
              (std::vector<PoolKeyword>{
                  {"photo", 3}, {"minus", -1}, {"max", 9223372036854775807}, {"editor", 12}}));
    EXPECT_TRUE(read_pool_rows(json::object(), "us").empty());
}

TEST(PoolRows, ThePathEncodesTheKeyAndCountry) {
    EXPECT_EQ(pool_keywords_path("com.app_x-1~", "us"),
              "/v1/pool/app/com.app_x-1~/keywords?country=us");
    EXPECT_EQ(pool_keywords_path("a/b c?&", "u s"),
              "/v1/pool/app/a%2Fb%20c%3F%26/keywords?country=u%20s");
}

class PoolKeywordsTest : public testing::ServiceEngineTest {
  protected:
    // Waits until no request runs any more; none ever holds the engine.
    void wait_for_requests() {
        for (int i = 0; i < 20'000 && engine->side_tasks.size() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(engine->side_tasks.size(), 0u);
        ASSERT_EQ(engine.use_count(), 1);
    }
};

TEST_F(PoolKeywordsTest, TheAnswerOfTheServiceForTheSlot) {
    fake.set_app_keywords("123", json::parse(R"({"keywords":[
        {"country":"us","keyword":"maps","rank":2},{"country":"gb","keyword":"maps","rank":1}]})"));
    const auto got = fetch_pool_keywords(engine, "123", "us", 4);
    EXPECT_EQ(got.slot, 4u);
    EXPECT_EQ(got.keywords, (std::vector<PoolKeyword>{{"maps", 2}}));
    EXPECT_EQ(paths("/v1/pool/"),
              std::vector<std::string>{"GET /v1/pool/app/123/keywords?country=us"});
    wait_for_requests();
}

TEST_F(PoolKeywordsTest, FailuresAndOddAnswersGiveAnEmptyList) {
    const json answers[] = {json::object(), json{{"keywords", nullptr}}, json{{"keywords", "x"}},
                            json::array()};
    for (const auto& answer : answers) {
        fake.set_app_keywords("7", answer);
        const auto got = fetch_pool_keywords(engine, "7", "us", 1);
        EXPECT_EQ(got.slot, 1u);
        EXPECT_TRUE(got.keywords.empty()) << answer.dump();
    }
    fake.inject("/v1/pool/", testing::ServiceFault::error(500, "BROKEN", "no"));
    EXPECT_TRUE(fetch_pool_keywords(engine, "7", "us", 2).keywords.empty());
    wait_for_requests();
}

TEST_F(PoolKeywordsTest, ASlowServiceIsLeftBehindAtTheLimit) {
    fake.set_app_keywords("9",
                          json::parse(R"({"keywords":[{"country":"us","keyword":"a","rank":1}]})"));
    fake.inject("/v1/pool/", testing::ServiceFault::stall());
    const auto got = fetch_pool_keywords(engine, "9", "us", 0, std::chrono::milliseconds(50));
    EXPECT_TRUE(got.keywords.empty());
    // The request is stopped with the wait: it lets the engine go while the service still
    // stalls.
    wait_for_requests();
    fake.release();
}

TEST_F(PoolKeywordsTest, SeveralAppsAtOnceAnswerInKeyOrder) {
    fake.set_app_keywords(
        "1", json::parse(R"({"keywords":[{"country":"us","keyword":"one","rank":1}]})"));
    fake.set_app_keywords(
        "3", json::parse(R"({"keywords":[{"country":"us","keyword":"three","rank":3}]})"));
    fake.inject("/v1/pool/app/2/", testing::ServiceFault::error(500, "BROKEN", "no"));
    const std::vector<std::string> keys{"1", "2", "3"};
    const auto got = fetch_pool_keywords_of(engine, keys, "us", {});
    ASSERT_EQ(got.size(), 3u);
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i].slot, i);
    EXPECT_EQ(got[0].keywords, (std::vector<PoolKeyword>{{"one", 1}}));
    EXPECT_TRUE(got[1].keywords.empty());
    EXPECT_EQ(got[2].keywords, (std::vector<PoolKeyword>{{"three", 3}}));
    EXPECT_EQ(paths("/v1/pool/").size(), 3u);
    EXPECT_TRUE(fetch_pool_keywords_of(engine, {}, "us", {}).empty());
    wait_for_requests();
}

TEST_F(PoolKeywordsTest, AStoppedCallerStopsWaitingAtOnce) {
    fake.inject("/v1/pool/", testing::ServiceFault::stall());
    std::stop_source stop;
    stop.request_stop();
    const std::vector<std::string> keys{"5"};
    // Far past any test's time-out: only the stop ends the wait.
    const auto got =
        fetch_pool_keywords_of(engine, keys, "us", stop.get_token(), std::chrono::hours(1));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].keywords.empty());
    fake.release();
    wait_for_requests();
}

// A request still under way when the engine ends (the caller stopped waiting, the service still
// stalls) is joined by the engine's end: the engine goes with its last owner's release, never
// later on a request's thread.
TEST_F(PoolKeywordsTest, ARequestStillUnderWayEndsWithTheEngine) {
    fake.inject("/v1/pool/", testing::ServiceFault::stall());
    std::stop_source stop;
    stop.request_stop();
    const std::vector<std::string> keys{"5"};
    EXPECT_TRUE(fetch_pool_keywords_of(engine, keys, "us", stop.get_token())[0].keywords.empty());
    const std::weak_ptr<Engine> weak = engine;
    events.reset();
    engine.reset();
    EXPECT_TRUE(weak.expired());
    fake.release();
}

// The stop of a started engine ends and joins a request on a stalled service that neither its
// caller (who would wait an hour) nor the HTTP client (an hour too) would give up on: the stop
// ends the request, and with it the caller's wait, long before the service is let go.
TEST_F(PoolKeywordsTest, TheEnginesStopEndsARequestNothingElseWouldEnd) {
    auto options = fake.http_options();
    options.total_timeout = std::chrono::hours(1);
    engine->service = std::make_shared<ServiceClient>(ServiceClientOptions{
        fake.base(), make_service_http(options).value(), &clock, fake.config_key()});
    engine->service->set_device(device);
    fake.inject("/v1/pool/", testing::ServiceFault::stall());
    auto running = std::make_unique<EngineTasks>(engine);
    std::thread caller([&] {
        const std::vector<std::string> keys{"6"};
        EXPECT_TRUE(fetch_pool_keywords_of(engine, keys, "us", {}, std::chrono::hours(1))[0]
                        .keywords.empty());
    });
    for (int i = 0; i < 20'000 && paths("/v1/pool/").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(paths("/v1/pool/").size(), 1u);
    // Only a fault of the stop leaves the request to this release.
    std::atomic<bool> released{false};
    std::jthread watchdog([&](std::stop_token stop) {
        std::mutex m;
        std::unique_lock lock(m);
        std::condition_variable_any().wait_for(lock, stop, std::chrono::seconds(20),
                                               [] { return false; });
        released = true;
        fake.release();
    });
    running.reset();
    caller.join();
    EXPECT_FALSE(released.load());
    EXPECT_EQ(engine->side_tasks.size(), 0u);
}

}  // namespace
}  // namespace velmora::engine
