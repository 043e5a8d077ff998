// The desktop shell's own work: picture requests through the disk cache (cold: each one fetched
// and written; warm: each one read back), and an event burst through the forwarder.
#include <benchmark/benchmark.h>

#include <string>
#include <thread>
#include <vector>

#include "picture/picture_loader.hpp"
#include "shell/forwarder.hpp"
#include "support/fake_engine.hpp"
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
