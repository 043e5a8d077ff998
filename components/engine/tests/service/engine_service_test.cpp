// The online-service client as the opened engine holds it.
#include <gtest/gtest.h>

#include "host/support/engine_fixture.hpp"
#include "velmora/engine/service/service_call.hpp"
#include "velmora/engine/service/service_config.hpp"
#include "velmora/engine/service/service_hooks.hpp"
#include "velmora/engine/testing/fake_online_service.hpp"

namespace velmora::engine {
namespace {

using nlohmann::json;

// Opens a whole engine whose service calls end at a fake, so the tests can read each request as
// the service would receive it. Every test starts with open_on_fake and must check its result
// before using it.
class EngineServiceTest : public testing::EngineFixture {
  protected:
    testing::FakeOnlineService fake{&clock};

    std::shared_ptr<Engine> open_on_fake() {
        auto env = environment();
        env.service_url = fake.base();
        stores::HttpOptions http;
        http.connect_timeout = std::chrono::seconds(2);
        http.total_timeout = std::chrono::seconds(2);
        // Only the transport is borrowed from the fake. The engine keeps the service's normal base
        // address, as the first test expects, so this line is what brings its requests to the
        // fake.
        http.test_transport = fake.http_options().test_transport;
        env.service_http = http;
        auto engine = open_engine(data_dir(), nullptr, nullptr, nullptr, env);
        EXPECT_TRUE(engine);
        // ASSERT cannot be used in a function that returns a value, so a failed open is recorded
        // by EXPECT and answered as null; the caller's ASSERT_TRUE then stops the test.
        return engine ? *engine : nullptr;
    }
};

TEST_F(EngineServiceTest, RequestsAreSignedWithTheDeviceKeyOfTheKeychain) {
    auto engine = open_on_fake();
    ASSERT_TRUE(engine && engine->service);
    EXPECT_EQ(engine->service->device_id(), engine->device_id);
    EXPECT_EQ(engine->service->base(), "https://api.velmora.app");
    ASSERT_TRUE(call_service(*engine, "GET", "/v1/tickets"));
    const auto entry = fake.requests().at(0);
    EXPECT_TRUE(entry.verified);
    EXPECT_EQ(entry.header("x-device"), engine->device_id);
    EXPECT_EQ(entry.header("user-agent"), "Velmora/0.1.12 (desktop app; +https://velmora.app)");
}

TEST_F(EngineServiceTest, TheBuiltInConfigurationKeyIsPublicAndRefusesOtherSigners) {
    auto engine = open_on_fake();
    ASSERT_TRUE(engine);
    ASSERT_TRUE(engine->server_keys[0].has_value());
    EXPECT_EQ(engine->service->config_key(), engine->server_keys[0]);
    // The fake signs with a key made for this run, which the built-in key does not match.
    fake.publish_config(json{{"version", 1}});
    // A configuration signed by another key comes back as an error value, not as a stored
    // configuration.
    const auto r = run_config_step(*engine);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, "FORBIDDEN");
}

TEST_F(EngineServiceTest, HooksStartTheSyncAndTheDailyLookup) {
    auto engine = open_on_fake();
    ASSERT_TRUE(engine);
    install_service_hooks(*engine);
    // Only the presence of the two hooks is checked; neither is run here.
    EXPECT_TRUE(engine->hooks.run_service_sync);
    EXPECT_TRUE(engine->hooks.lookup_shared_ranks);
}

}  // namespace
}  // namespace velmora::engine
