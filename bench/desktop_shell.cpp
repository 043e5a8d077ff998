// The desktop shell's own work: picture requests through the disk cache (cold: each one fetched
// and written; warm: each one read back), an engine call while many pictures wait on a stalled
// image host beside the same call without them, and an event burst through the forwarder.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "picture/picture_loader.hpp"
#include "shell/forwarder.hpp"
#include "shell/main_thread.hpp"
#include "shell/picture_tasks.hpp"
#include "support/fake_engine.hpp"
#include "support/fake_store_server.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace {

using namespace velmora::desktop;

using velmora::desktop::testing::FakeEngine;

// An engine that answers every picture from memory with a 40 kB PNG.
void answer_every_picture(FakeEngine& engine) {
    engine.any_picture = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40'000, 'x');
}

void run_requests(FakeEngine& engine, int round) {
    std::vector<std::jthread> threads;
    for (int i = 0; i < 200; ++i) {
        threads.emplace_back([&engine, i, round] {
            std::string uri = "picture://localhost/?u=https%3A%2F%2Fis1-ssl.mzstatic.com%2F" +
                              std::to_string(round) + "%2Ficon" + std::to_string(i) + ".png";
            benchmark::DoNotOptimize(load_picture(&engine, uri));
        });
    }
}

void BM_PicturesCold(benchmark::State& state) {
    velmora::testing::TempDir folder;
    FakeEngine engine(folder.path());
    answer_every_picture(engine);
    int round = 0;
    for (auto _ : state)
        run_requests(engine, round++);
    state.counters["requests"] =
        benchmark::Counter(200.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PicturesCold)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PicturesWarm(benchmark::State& state) {
    velmora::testing::TempDir folder;
    FakeEngine engine(folder.path());
    answer_every_picture(engine);
    run_requests(engine, 0);
    for (auto _ : state)
        run_requests(engine, 0);
    state.counters["requests"] =
        benchmark::Counter(200.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PicturesWarm)->Unit(benchmark::kMillisecond)->UseRealTime();

// An image host (the stores' loopback fake) that holds every answer until it is let go.
class StalledHost {
  public:
    StalledHost() {
        server_.on("/stalled.png", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock lock(mutex_);
            ++waiting_;
            changed_.notify_all();
            changed_.wait_for(lock, std::chrono::seconds(60), [&] { return answering_; });
            --waiting_;
            res.status = 404;
        });
    }
    ~StalledHost() { let_go(); }
    velmora::stores::TestTransport transport() const { return server_.transport(); }
    void let_go() {
        std::lock_guard lock(mutex_);
        answering_ = true;
        changed_.notify_all();
    }
    // Waits until `n` requests are held.
    void wait_for_held(std::size_t n) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(30), [&] { return waiting_ >= n; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool answering_ = false;
    std::size_t waiting_ = 0;
    // Declared last: its threads are stopped while the rest is still there.
    velmora::stores::testing::FakeStoreServer server_;
};

// The time of one `library` call through the commands' threads, as the page's `call` runs it.
std::chrono::duration<double> timed_call(EngineLink& engine) {
    const auto start = std::chrono::steady_clock::now();
    std::promise<bool> done;
    auto answer = done.get_future();
    spawn_task(
        [&] { done.set_value(engine.call("library", nlohmann::json::object()).has_value()); });
    if (!answer.get())
        std::abort();
    return std::chrono::steady_clock::now() - start;
}

// An engine call while the argument's number of picture requests wait on a stalled image host
// (each its own address, so each a fetch), beside its floor: the same call before the pictures
// were asked for. The real engine and its store client reach the host through the loopback
// transport.
void BM_CallBesideStalledPictures(benchmark::State& state) {
    const auto pictures = static_cast<int>(state.range(0));
    velmora::testing::TempDir folder;
    StalledHost host;
    BootOptions options;
    options.test_transport = host.transport();
    auto engine = boot_engine(folder.path(), options);
    if (!engine) {
        state.SkipWithError(("the engine did not start: " + engine.error().message).c_str());
        return;
    }
    constexpr int kFloorCalls = 200;
    timed_call(**engine);
    std::chrono::duration<double> floor{0};
    for (int i = 0; i < kFloorCalls; ++i)
        floor += timed_call(**engine);

    std::mutex mutex;
    std::condition_variable changed;
    int answered = 0;
    for (int i = 0; i < pictures; ++i) {
        load_picture_later(*engine,
                           fmt::format("picture://localhost/?u=https%3A%2F%2Fis1-ssl.mzstatic.com"
                                       "%2Fstalled.png%3Fn%3D{}",
                                       i),
                           [&](PictureAnswer) {
                               std::lock_guard lock(mutex);
                               ++answered;
                               changed.notify_all();
                           });
    }
    host.wait_for_held(std::min<std::size_t>(static_cast<std::size_t>(pictures), kPicturesPerHost));
    std::chrono::duration<double> total{0};
    for (auto _ : state) {
        const auto took = timed_call(**engine);
        total += took;
        state.SetIterationTime(took.count());
    }
    // The engine's stop ends the fetches, and the pictures still waiting fail at once.
    (*engine)->finish();
    host.let_go();
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(60), [&] { return answered == pictures; });
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["pictures"] = pictures;
    state.counters["floor_us"] = floor.count() / kFloorCalls * 1e6;
    if (n > 0)
        state.counters["vs_floor"] = total.count() / n / (floor.count() / kFloorCalls);
}
BENCHMARK(BM_CallBesideStalledPictures)
    ->Arg(24)
    ->Arg(500)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();

// 10,000 events from a feed that has them all waiting: the forwarder's own time and the number
// of tray rebuilds the burst costs.
class BurstFeed final : public EventFeed {
  public:
    EventWait next(std::chrono::milliseconds) override {
        if (left_ == 0)
            return {EventWait::Kind::closed, nullptr};
        --left_;
        return {EventWait::Kind::event,
                {{"type", left_ % 3 == 0 ? "finished" : "keyword"}, {"queryId", left_}}};
    }
    int left_ = 10'000;
};

void BM_ForwarderBurst(benchmark::State& state) {
    velmora::core::ManualClock clock;
    std::size_t emitted = 0;
    int rebuilds = 0;
    ForwarderSinks sinks{[&](const nlohmann::json& e) { emitted += e.dump().size(); },
                         [](const std::string&, const std::string&) {}, [](nlohmann::json) {},
                         [] { return true; }, [&] { ++rebuilds; }};
    for (auto _ : state) {
        BurstFeed feed;
        clock.advance(std::chrono::seconds(2));
        forward_events(feed, sinks, clock);
    }
    state.counters["rebuilds_per_burst"] =
        static_cast<double>(rebuilds) / static_cast<double>(state.iterations());
    benchmark::DoNotOptimize(emitted);
}
BENCHMARK(BM_ForwarderBurst)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
