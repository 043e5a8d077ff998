/*
 * Supplies the shared ground for the online-service tests: a scripted store and a fixture that
 * wires an engine to it. The fixture's constructor joins a manual clock, a database in a temp
 * folder, a fake service, a client with a device key and a log sink. A test then scripts source
 * and fake, calls engine code, and reads what happened through calls, paths, log_lines and
 * event_types. The engine holds the same LookupSource object as the fixture, so scripting done
 * after construction still takes effect.
 */
#pragma once

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "velmora/db/foundation/open.hpp"
#include "velmora/engine/host/engine.hpp"
#include "velmora/engine/service/service_client.hpp"
#include "velmora/engine/service/service_log.hpp"
#include "velmora/engine/testing/fake_online_service.hpp"
#include "velmora/stores/http/http_client.hpp"
#include "velmora/stores/http/store_client.hpp"
#include "velmora/stores/read/source.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::engine::testing {

// A store that only answers App Store lookups, from a table of known apps per country, and logs
// every lookup as "country:id,id,...". Every other operation is refused.
class LookupSource final : public stores::Source {
  public:
    // Adds to the table, so several calls build up one country's set of apps, and naming an id
    // twice changes nothing.
    void know(const std::string& country, const std::string& id) {
        std::lock_guard lock(mutex_);
        known_[country].insert(id);
    }
    // Makes lookups for one country time out. A second call replaces the first country, and the
    // setting stays for the rest of the test.
    void fail_for(std::string country) {
        std::lock_guard lock(mutex_);
        failing_ = std::move(country);
    }
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    // Notes the call before deciding on its outcome, so a lookup that fails shows up in calls()
    // too. Ids 7 and 8 for "us" are noted as "us:7,8".
    stores::StoreResult<std::vector<core::AppInfo>> lookup_apps(const std::vector<std::string>& ids,
                                                                std::string_view country,
                                                                std::stop_token) override {
        std::lock_guard lock(mutex_);
        std::string call(country);
        call += ':';
        for (std::size_t i = 0; i < ids.size(); ++i) {
            call += (i ? "," : "") + ids[i];
        }
        calls_.push_back(call);
        // With no country set the optional is empty and equals no country, so lookups succeed by
        // default.
        if (failing_ == country) {
            return std::unexpected(stores::StoreError::timeout());
        }
        std::vector<core::AppInfo> out;
        // The records follow the order of the ids asked for. An id not in the table is left out
        // without an error, so the answer can be shorter than the request, and callers have to
        // match by key, not by position.
        for (const auto& id : ids) {
            // Indexing the map adds an empty set for a country not seen before, which is a write
            // and needs the lock held here.
            if (known_[std::string(country)].contains(id)) {
                core::AppInfo app;
                app.key = id;
                app.name = "App " + id;
                out.push_back(std::move(app));
            }
        }
        return out;
    }

    // The type has to be named by each caller, since there is no argument to deduce it from. The
    // error makes an unexpected store call visible as a failed result instead of an empty success.
    template <class T>
    static stores::StoreResult<T> refused() {
        return std::unexpected(stores::StoreError::unreadable("not scripted"));
    }
    stores::StoreResult<std::vector<core::AppInfo>> app_store_search(std::string_view,
                                                                     std::string_view,
                                                                     core::Platform,
                                                                     std::stop_token) override {
        return refused<std::vector<core::AppInfo>>();
    }
    stores::StoreResult<stores::PageRead> fetch_app_page(std::string_view, std::string_view,
                                                         std::stop_token) override {
        return refused<stores::PageRead>();
    }
    stores::StoreResult<stores::PageRead> fetch_play_app(std::string_view, std::string_view,
                                                         std::stop_token) override {
        return refused<stores::PageRead>();
    }
    stores::StoreResult<std::vector<std::string>> fetch_hints(std::string_view, std::string_view,
                                                              std::stop_token) override {
        return refused<std::vector<std::string>>();
    }
    stores::StoreResult<std::vector<core::AppInfo>> fetch_chart(stores::ChartKind,
                                                                const std::optional<std::string>&,
                                                                std::string_view,
                                                                std::stop_token) override {
        return refused<std::vector<core::AppInfo>>();
    }
    stores::StoreResult<std::vector<stores::StoreReview>> fetch_review_feed(
        std::string_view, std::string_view, std::uint32_t, std::stop_token) override {
        return refused<std::vector<stores::StoreReview>>();
    }
    stores::StoreResult<std::vector<stores::StoreReview>> fetch_page_reviews(
        std::string_view, std::string_view, std::stop_token) override {
        return refused<std::vector<stores::StoreReview>>();
    }
    stores::StoreResult<std::vector<std::uint8_t>> fetch_picture(std::string_view,
                                                                 std::stop_token) override {
        return refused<std::vector<std::uint8_t>>();
    }
    stores::StoreResult<std::vector<core::AppInfo>> fetch_developer_apps(std::string_view,
                                                                         std::string_view,
                                                                         std::stop_token) override {
        return refused<std::vector<core::AppInfo>>();
    }

  private:
    // Guards the table, the failing country and the call log, so engine code may look up apps on
    // another thread while a test scripts or reads. It is mutable because calls() is const.
    mutable std::mutex mutex_;
    std::map<std::string, std::set<std::string>> known_;
    std::optional<std::string> failing_;
    std::vector<std::string> calls_;
};

// An engine with what the online-service client uses: a database in a temp folder, a manual
// clock, the fake service with a device key, a scripted store and the service log captured.
class ServiceEngineTest : public ::testing::Test {
  protected:
    static constexpr std::int64_t kNow = 1'772'359'200;  // 2026-03-01 10:00:00 UTC

    // The fake service takes the clock's address in the initializer list, which works because
    // clock is declared first and so exists by then. Time stands still at kNow until a test moves
    // it.
    ServiceEngineTest() : fake(&clock) {
        clock.set_now_secs(kNow);
        engine = std::make_shared<Engine>();
        engine->clock = &clock;
        engine->db =
            db::open_db((dir.path() / "velmora.db").string(), db::OpenOptions{&clock}).value();
        // The client gets its base address, HTTP transport and config key from the fake, and
        // shares its clock, so both sides agree on the time.
        engine->service = std::make_shared<ServiceClient>(
            ServiceClientOptions{fake.base(), fake.make_http(), &clock, fake.config_key()});
        engine->service->set_device(device);
        engine->store = stores::build_store_client().value();
        engine->source = source;
        // The ring keeps the last 64 lines, and older ones drop out. The pattern leaves out the
        // time and logger name, so tests can compare lines exactly.
        sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
        sink->set_pattern("%l %v");
        server_log().sinks().push_back(sink);
        // Subscribing here, before the test body runs, lets event_types() see what the tested call
        // sends.
        events = std::make_unique<BroadcastReceiver<EngineEvent>>(engine->events.subscribe());
    }
    // The logger outlives the fixture. Without this removal it would keep the sink and go on
    // feeding it in later tests.
    ~ServiceEngineTest() override {
        auto& sinks = server_log().sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());
    }

    // The log lines written so far ("info text", "warning text").
    std::vector<std::string> log_lines() const { return sink->last_formatted(); }
    // The types of the events sent so far (and takes them).
    std::vector<std::string> event_types() {
        std::vector<std::string> out;
        for (;;) {
            auto r = events->try_receive();
            if (r.status != Received<EngineEvent>::Status::value) {
                return out;
            }
            out.push_back(r.value->value("type", ""));
        }
    }
    // Gives each matching request as "METHOD target", for example "GET /v1/tickets", which lets a
    // test compare the order of calls.
    std::vector<std::string> paths(std::string_view prefix = "/v1/") const {
        std::vector<std::string> out;
        for (const auto& entry : fake.requests_to(prefix)) {
            out.push_back(entry.method + " " + entry.target);
        }
        return out;
    }

    // The order of these members matters, as they are destroyed from last to first. The event
    // receiver goes before the engine, and the fixture lets go of the engine before the fake
    // service, the temp folder and the clock that it uses.
    core::ManualClock clock;
    velmora::testing::TempDir dir;
    FakeOnlineService fake;
    SigningKey device = SigningKey::generate();
    std::shared_ptr<LookupSource> source = std::make_shared<LookupSource>();
    std::shared_ptr<Engine> engine;
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink;
    std::unique_ptr<BroadcastReceiver<EngineEvent>> events;
};

}  // namespace velmora::engine::testing
