// The AI tools that read many rows, through the tools' own frame (`call_tool`, the library
// loaded, the tool's answer written as the ToolResult the agent gets), beside the window's path
// for the same rows (the operation's text through `dispatch_text`, as the shell hands it to the
// page): `list_keywords` of a 1,000- and a 5,000-row keyword table, its first page (goal: within
// 1.5 times the window's path).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "support/keyword_table_engine.hpp"
#include "velmora/api/dispatch/dispatch.hpp"
#include "velmora/mcp/server/engine_host.hpp"
#include "velmora/mcp/tools/tool_call.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace {

using namespace velmora;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

void BM_ListKeywordsTool(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    velmora::testing::TempDir dir;
    auto engine = bench::keyword_table_engine(state, dir, rows);
    if (!engine)
        return;
    auto host = mcp::engine_tool_host(engine);
    const json table_args = {{"product", 1}, {"country", "us"}, {"platform", "iphone"}};
    const json tool_args = {{"app", 1}, {"country", "us"}};
    // Each iteration runs the window's path and then the tool, each timed on its own.
    std::size_t bytes = 0;
    double tool_ms = 0, window_ms = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        auto text = api::dispatch_text(engine, "keywords", table_args, {}, api::Caller::shell,
                                       json::error_handler_t::replace);
        benchmark::DoNotOptimize(text);
        window_ms += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        start = Clock::now();
        auto answer = mcp::call_tool("bench", "list_keywords", tool_args, *host);
        const json result = mcp::tool_result(answer);
        tool_ms += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (!text || !answer) {
            state.SkipWithError("keywords or list_keywords failed");
            return;
        }
        bytes = result.dump().size();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["rows"] = rows;
    state.counters["result_kb"] = static_cast<double>(bytes) / 1024.0;
    state.counters["tool_ms"] = tool_ms / n;
    state.counters["window_ms"] = window_ms / n;
    state.counters["vs_window"] = tool_ms / window_ms;
    state.counters["goal_vs_window"] = 1.5;
}
BENCHMARK(BM_ListKeywordsTool)->Arg(1'000)->Arg(5'000)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
