// The desktop shell's own work: picture requests through the disk cache (cold: each one fetched
// and written; warm: each one read back), and an event burst through the forwarder.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "picture/picture_loader.hpp"
#include "shell/forwarder.hpp"

namespace {

using namespace velmora::desktop;

// An engine that answers every picture from memory with a 40 kB PNG.
class PictureEngine final : public EngineLink {
  public:
    explicit PictureEngine(std::filesystem::path folder) : folder_(std::move(folder)) {
        png_ = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40'000, 'x');
    }
    const std::filesystem::path& data_folder() const override { return folder_; }
    std::expected<nlohmann::json, CommandError> call(std::string_view,
                                                     const nlohmann::json&) override {
        return nullptr;
    }
    std::unique_ptr<EventFeed> subscribe() override { return nullptr; }
    void stop() override {}
    std::expected<EngineStatus, CommandError> status() override { return EngineStatus{}; }
    std::vector<RankMove> moves_today() override { return {}; }
    ShellSettings settings() override { return {}; }
    std::expected<void, CommandError> update_settings(const nlohmann::json&) override { return {}; }
    bool paused() override { return false; }
    void set_paused(bool) override {}
    void check_all() override {}
    std::filesystem::path backup_folder() override { return folder_; }
    void release_memory() override {}
    std::expected<std::string, std::string> fetch_picture(std::string_view) override {
        return png_;
    }
    std::optional<std::string> read_setting(std::string_view) override { return std::nullopt; }
    bool write_setting(std::string_view, std::string_view) override { return true; }
    std::string service_base() const override { return {}; }

  private:
    std::filesystem::path folder_;
    std::string png_;
};

void run_requests(PictureEngine& engine, int round) {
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
    auto folder = std::filesystem::temp_directory_path() / "velmora-bench-pictures-cold";
    std::filesystem::remove_all(folder);
    PictureEngine engine(folder);
    int round = 0;
    for (auto _ : state)
        run_requests(engine, round++);
    state.counters["requests"] =
        benchmark::Counter(200.0 * state.iterations(), benchmark::Counter::kIsRate);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_PicturesCold)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PicturesWarm(benchmark::State& state) {
    auto folder = std::filesystem::temp_directory_path() / "velmora-bench-pictures-warm";
    std::filesystem::remove_all(folder);
    PictureEngine engine(folder);
    run_requests(engine, 0);
    for (auto _ : state)
        run_requests(engine, 0);
    state.counters["requests"] =
        benchmark::Counter(200.0 * state.iterations(), benchmark::Counter::kIsRate);
    std::filesystem::remove_all(folder);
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
