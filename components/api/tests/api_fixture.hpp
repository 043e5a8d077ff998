#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "velmora/api/dispatch/dispatch.hpp"
#include "velmora/core/clock.hpp"
#include "velmora/engine/host/engine_status.hpp"
#include "velmora/engine/host/open_engine.hpp"
#include "velmora/engine/platform/battery.hpp"
#include "velmora/stores/http/secret_store.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::api::testing {

// An engine on a fresh data folder in a temp folder, without its background tasks: an
// in-memory secret store, mains power and a manual clock.
class ApiFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        engine::EngineEnvironment env;
        env.clock = &clock;
        env.secrets = secrets;
        env.battery = std::make_shared<engine::FixedBattery>(false);
        env.service_url = "https://service.invalid";
        auto opened = engine::open_engine(dir.path() / "data", nullptr, nullptr, nullptr, env);
        ASSERT_TRUE(opened) << engine::api_error_text(opened.error());
        engine_ = *opened;
    }

    engine::ApiResult<nlohmann::json> call(std::string_view method, nlohmann::json args = nullptr) {
        return dispatch_call(engine_, method, std::move(args));
    }

    // The answer of a call that must succeed.
    nlohmann::json ok(std::string_view method, nlohmann::json args = nullptr) {
        auto answer = call(method, std::move(args));
        EXPECT_TRUE(answer) << method << ": "
                            << (answer ? ""
                                       : engine::api_error_text(answer.error()) + " " +
                                             answer.error().detail.value_or(""));
        return answer ? *answer : nlohmann::json();
    }

    // The error of a call that must fail.
    engine::ApiError fails(std::string_view method, nlohmann::json args = nullptr) {
        auto answer = call(method, std::move(args));
        EXPECT_FALSE(answer) << method << " answered " << (answer ? answer->dump() : "");
        return answer ? engine::ApiError{} : answer.error();
    }

    velmora::testing::TempDir dir;
    core::ManualClock clock;
    std::shared_ptr<stores::MemorySecretStore> secrets =
        std::make_shared<stores::MemorySecretStore>();
    std::shared_ptr<engine::Engine> engine_;
};

}  // namespace velmora::api::testing
