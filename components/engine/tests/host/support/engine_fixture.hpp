#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "velmora/core/time/clock.hpp"
#include "velmora/engine/platform/battery.hpp"
#include "velmora/engine/start/open_engine.hpp"
#include "velmora/stores/http/secret_store.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::engine::testing {

// What the tests' engines reach outside: `clock`, an in-memory secret store, a battery on mains
// power and an online service that is never there.
inline EngineEnvironment test_environment(
    core::Clock& clock,
    std::shared_ptr<stores::SecretStore> secrets = std::make_shared<stores::MemorySecretStore>(),
    std::shared_ptr<Battery> battery = std::make_shared<FixedBattery>(false)) {
    EngineEnvironment env;
    env.clock = &clock;
    env.secrets = std::move(secrets);
    env.battery = std::move(battery);
    env.service_url = "https://service.invalid";
    return env;
}

// The engine a crash child opens on `data_dir`, in the test environment on `clock` (which must
// outlive it); none, with the open's error written to standard error, when it does not open.
inline std::shared_ptr<Engine> open_in_child(const std::filesystem::path& data_dir,
                                             core::Clock& clock) {
    auto engine = open_engine(data_dir, nullptr, nullptr, nullptr, test_environment(clock));
    if (!engine) {
        std::fprintf(stderr, "%s\n", api_error_text(engine.error()).c_str());
        return nullptr;
    }
    return std::move(*engine);
}

// A data folder in a temp folder, an in-memory secret store, a set battery and a manual clock
// (2023-11-14 22:13:20 UTC to begin with).
class EngineFixture : public ::testing::Test {
  protected:
    EngineEnvironment environment() { return test_environment(clock, secrets, battery); }

    ApiResult<std::shared_ptr<Engine>> open() {
        return open_engine(data_dir(), nullptr, nullptr, nullptr, environment());
    }

    std::shared_ptr<Engine> open_ok() {
        auto engine = open();
        EXPECT_TRUE(engine) << (engine ? "" : api_error_text(engine.error()));
        return engine ? *engine : nullptr;
    }

    std::filesystem::path data_dir() const { return dir.path() / "data"; }
    std::filesystem::path db_file() const { return data_dir() / "velmora.db"; }

    velmora::testing::TempDir dir;
    core::ManualClock clock;
    std::shared_ptr<stores::MemorySecretStore> secrets =
        std::make_shared<stores::MemorySecretStore>();
    std::shared_ptr<FixedBattery> battery = std::make_shared<FixedBattery>(false);
};

}  // namespace velmora::engine::testing
