#pragma once

// The engine the fuzz targets of the engine API and the AI connection run against: a fresh data
// folder in a temp folder, no store client, an online service address where nothing listens
// (every service call fails at once), an in-memory secret store, mains power and a manual clock.
// Made once per process and shared by every input, as a long session would be.

#include <spdlog/spdlog.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "velmora/core/time/clock.hpp"
#include "velmora/engine/host/engine.hpp"
#include "velmora/engine/platform/battery.hpp"
#include "velmora/engine/platform/logging.hpp"
#include "velmora/engine/start/open_engine.hpp"
#include "velmora/engine/translate/deepl_translation.hpp"
#include "velmora/stores/http/secret_store.hpp"

namespace velmora::fuzz {

class FuzzEngine {
  public:
    static FuzzEngine& get() {
        static FuzzEngine instance;
        return instance;
    }
    const std::shared_ptr<engine::Engine>& engine() const { return engine_; }

  private:
    FuzzEngine() {
        // Every refused request would be logged; millions of them only slow the fuzzer down.
        engine::log_target("velmora_engine::api")->set_level(spdlog::level::off);
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-fuzz-XXXXXX");
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        dir_ = pattern;
        engine::EngineEnvironment env;
        env.clock = &clock_;
        env.secrets = std::make_shared<stores::MemorySecretStore>();
        env.battery = std::make_shared<engine::FixedBattery>(false);
        env.service_url = "http://127.0.0.1:9";
        auto opened = engine::open_engine(dir_ / "data", nullptr, nullptr, nullptr, env);
        if (!opened) {
            std::fprintf(stderr, "the engine did not open\n");
            std::abort();
        }
        engine_ = *opened;
    }
    ~FuzzEngine() {
        engine::stop_engine(*engine_);
        engine::wait_for_translation(*engine_);
        engine_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    std::filesystem::path dir_;
    core::ManualClock clock_;
    std::shared_ptr<engine::Engine> engine_;
};

}  // namespace velmora::fuzz
