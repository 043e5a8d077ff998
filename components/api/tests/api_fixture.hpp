#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velmora/api/dispatch/dispatch.hpp"
#include "velmora/core/app_info.hpp"
#include "velmora/core/time/clock.hpp"
#include "velmora/db/foundation/undo.hpp"
#include "velmora/db/library/store_apps.hpp"
#include "velmora/engine/host/engine_status.hpp"
#include "velmora/engine/platform/battery.hpp"
#include "velmora/engine/start/open_engine.hpp"
#include "velmora/engine/translate/deepl_translation.hpp"
#include "velmora/stores/http/secret_store.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::api::testing {

// An engine on a fresh data folder in a temp folder, without its background tasks: an
// in-memory secret store, mains power and a manual clock.
class ApiFixture : public ::testing::Test {
  protected:
    void SetUp() override { open_data_folder(); }

    // Opens the engine on the fixture's data folder (again, after a test closed it).
    void open_data_folder() {
        engine::EngineEnvironment env;
        env.clock = &clock;
        env.secrets = secrets;
        env.battery = std::make_shared<engine::FixedBattery>(false);
        env.service_url = "https://service.invalid";
        auto opened = engine::open_engine(dir.path() / "data", nullptr, nullptr, nullptr, env);
        ASSERT_TRUE(opened) << engine::api_error_text(opened.error());
        engine_ = *opened;
    }

    // A background task a call started (the keyword translation) ends before the clock, the
    // fakes and the folder it uses go.
    void TearDown() override {
        if (engine_) {
            engine::stop_engine(*engine_);
            engine::wait_for_translation(*engine_);
        }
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

    // The types of the events that arrived since `events` subscribed.
    template <class Receiver>
    static std::vector<std::string> types(Receiver& events) {
        std::vector<std::string> out;
        for (auto event = events.try_receive(); event.value; event = events.try_receive())
            out.push_back(event.value->value("type", std::string()));
        return out;
    }

    // An app as a store answers it, made by "Maker".
    static core::AppInfo found_app(core::Store store, std::string key, std::string name) {
        core::AppInfo info;
        info.store = store;
        info.key = std::move(key);
        info.name = std::move(name);
        info.developer = "Maker";
        return info;
    }

    // A known store app (as a search would have found it); answers its row id.
    std::int64_t store_app(const core::AppInfo& info) {
        auto saved = db::save_found_apps(*engine_->db, {info});
        EXPECT_TRUE(saved);
        return saved ? saved->front().id : 0;
    }
    std::int64_t store_app(core::Store store, std::string key, std::string name,
                           std::optional<std::string> developer_id = std::nullopt) {
        auto info = found_app(store, std::move(key), std::move(name));
        info.developer_id = std::move(developer_id);
        return store_app(info);
    }

    // The undo entry of that id among those still offered (an empty label when it is not).
    db::UndoEntry undo_entry(std::int64_t id) {
        auto list = db::undo_list(*engine_->db);
        EXPECT_TRUE(list);
        if (list)
            for (const auto& entry : *list)
                if (entry.id == id)
                    return entry;
        return {};
    }

    // Counts the planner's calls as (manual, product); fails them while `plan_fails` is set.
    void record_plans() {
        engine_->hooks.plan_run =
            [this](engine::Engine&, bool manual,
                   std::optional<std::int64_t> product) -> engine::ApiResult<void> {
            plans.emplace_back(manual, product);
            if (plan_fails)
                return std::unexpected(engine::validation_error("planner broke"));
            return {};
        };
    }
    std::vector<std::pair<bool, std::optional<std::int64_t>>> plans;
    bool plan_fails = false;

    // How many events of `type` arrived since `events` subscribed (taking them all).
    template <class Receiver>
    static int events_of(Receiver& events, std::string_view type) {
        int count = 0;
        for (auto event = events.try_receive(); event.value; event = events.try_receive())
            if ((*event.value)["type"] == type)
                ++count;
        return count;
    }
    template <class Receiver>
    static int library_events(Receiver& events) {
        return events_of(events, "library");
    }

    velmora::testing::TempDir dir;
    core::ManualClock clock;
    std::shared_ptr<stores::MemorySecretStore> secrets =
        std::make_shared<stores::MemorySecretStore>();
    std::shared_ptr<engine::Engine> engine_;
};

}  // namespace velmora::api::testing
