// The tray's moves of the day ("Moved today", the overview of all products since yesterday) as
// the shell reads them for its menu, beside the window's path for the same answer (the
// overview's text through `dispatch_text`, as the shell hands it to the page), on 5,000 tracked
// keywords with 90 days of checks (goal: within 1.5 times the window's path).
#include <benchmark/benchmark.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <vector>

#include "rules/tray_menu.hpp"
#include "support/overview_library.hpp"
#include "velmora/api/dispatch/dispatch.hpp"

namespace {

using namespace velmora;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

void BM_TrayMoves(benchmark::State& state) {
    bench::BenchEngine* b = bench::overview_library();
    if (!b) {
        state.SkipWithError("set-up failed");
        return;
    }
    const json args = {{"product", nullptr}, {"days", 1}};
    const auto overview = [&] {
        return api::dispatch_text(b->engine, "overview", args, {}, api::Caller::shell,
                                  json::error_handler_t::replace);
    };
    // Each iteration runs the window's path and then the tray's, each timed on its own.
    double tray_ms = 0, window_ms = 0;
    std::size_t moves = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        auto text = overview();
        benchmark::DoNotOptimize(text);
        window_ms += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        start = Clock::now();
        auto tray = overview();
        const std::vector<desktop::RankMove> read =
            tray ? desktop::moves_from_overview(*tray) : std::vector<desktop::RankMove>{};
        tray_ms += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (!text || !tray) {
            state.SkipWithError("overview failed");
            return;
        }
        moves = read.size();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["moves"] = static_cast<double>(moves);
    state.counters["tray_ms"] = tray_ms / n;
    state.counters["window_ms"] = window_ms / n;
    state.counters["vs_window"] = tray_ms / window_ms;
    state.counters["goal_vs_window"] = 1.5;
}
BENCHMARK(BM_TrayMoves)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
