// The engine API's read-heavy views over a large library, through `dispatch_call` as the shell
// and the AI tools call them (our goals):
// - `overview` with 5,000 tracked keywords and 90 days of checks: under 100 ms, for a window of
//   7 and of 90 days;
// - `discover` with 10,000 newest answers of the country, 500 of them tracked, 400 stored
//   suggestion lists and a popularity list: under 200 ms. The shared-pool look-ups are left out
//   (no online service): they run at the same time as each other and are bounded by their own
//   3-second limit, so they are not the operation's own cost.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "support/bench_engine.hpp"
#include "support/library_rows.hpp"
#include "support/overview_floor.hpp"
#include "support/overview_library.hpp"
#include "support/sql_floor.hpp"
#include "velmora/api/dispatch/dispatch.hpp"
#include "velmora/db/foundation/days.hpp"
#include "velmora/engine/library/overview.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace {

using namespace velmora;
using nlohmann::json;

using bench::BenchEngine;
using bench::overview_library;

// Times `answer` (the size of the overview's text, or none when the call failed) beside the
// floor.
template <class Answer>
void overview_beside_floor(benchmark::State& state, Answer&& answer) {
    BenchEngine* b = overview_library();
    if (!b) {
        state.SkipWithError("set-up failed");
        return;
    }
    const json args{{"days", state.range(0)}};
    std::optional<std::size_t> bytes = 0;
    bench::run_beside_floor(
        state, [&] { bytes = bytes ? answer(*b, args) : bytes; },
        [&] { bench::overview_floor(*b->engine->db, state.range(0)); });
    if (!bytes)
        state.SkipWithError("overview failed");
    state.counters["answer_bytes"] = static_cast<double>(bytes.value_or(0));
    state.SetLabel("goal: under 100 ms");
}

void BM_overview(benchmark::State& state) {
    overview_beside_floor(state,
                          [](BenchEngine& b, const json& args) -> std::optional<std::size_t> {
                              auto answer = api::dispatch_call(b.engine, "overview", args);
                              if (!answer)
                                  return std::nullopt;
                              benchmark::DoNotOptimize(answer);
                              return answer->dump().size();
                          });
}
BENCHMARK(BM_overview)->Arg(7)->Arg(90)->Unit(benchmark::kMillisecond)->UseManualTime();

// The same overview as the text the shell sends, its moves written straight from the rows.
void BM_overview_text(benchmark::State& state) {
    overview_beside_floor(
        state, [](BenchEngine& b, const json& args) -> std::optional<std::size_t> {
            auto text = api::dispatch_text(b.engine, "overview", args, {}, api::Caller::shell,
                                           json::error_handler_t::replace);
            if (!text)
                return std::nullopt;
            benchmark::DoNotOptimize(text);
            return text->size();
        });
}
BENCHMARK(BM_overview_text)->Arg(7)->Arg(90)->Unit(benchmark::kMillisecond)->UseManualTime();

// The same overview as the engine builds it, without its JSON form: where the time goes.
void BM_overview_record(benchmark::State& state) {
    BenchEngine* b = overview_library();
    if (!b) {
        state.SkipWithError("set-up failed");
        return;
    }
    for (auto _ : state) {
        auto built = engine::build_overview(*b->engine, std::nullopt, state.range(0));
        if (!built) {
            state.SkipWithError("overview failed");
            return;
        }
        benchmark::DoNotOptimize(built);
    }
}
BENCHMARK(BM_overview_record)->Arg(7)->Arg(90)->Unit(benchmark::kMillisecond);

void BM_discover(benchmark::State& state) {
    BenchEngine b;
    if (!b.engine || !b.sql(bench::library_sql(5) + bench::keywords_sql(10'000, 500))) {
        state.SkipWithError("set-up failed");
        return;
    }
    // Newest answers of 50 apps each (store ids as one-byte varints, ours and the competitors'
    // among them), every tenth with a difficulty; a covered popularity list for every keyword;
    // 400 fresh suggestion lists of tracked starts with ten texts each, half of them new.
    const auto now = std::to_string(db::now_secs(b.engine->db->clock()));
    std::string lists =
        bench::counting(400) +
        "INSERT INTO suggestions (country,start,at,list) SELECT 'us','keyword '||i," + now + ",'[";
    for (int j = 0; j < 10; ++j)
        lists += std::string(j ? "," : "") + "\"keyword '||(i+" + std::to_string(j * 1'000) +
                 ")||'" + (j % 2 ? " plus" : "") + "\"";
    lists += "]' FROM n;";
    if (!b.sql("INSERT INTO latest (query_id,at,total,apps,top,difficulty) SELECT id,0,50,X'" +
               bench::fifty_apps_hex() +
               "','[]',CASE WHEN id%10=0 THEN id%100 END FROM queries;"
               "INSERT INTO popularity (country,norm,value) SELECT 'us',norm,1+id%70 FROM "
               "keywords;"
               "INSERT INTO popularity_weeks (country,week,source,covered,at) VALUES "
               "('us','2026-W01','apple-ads',1," +
               now + ");" + lists)) {
        state.SkipWithError("fill failed");
        return;
    }
    b.engine->service = nullptr;
    const json args{{"product", 1}, {"country", "us"}};
    std::size_t rows = 0;
    for (auto _ : state) {
        auto answer = api::dispatch_call(b.engine, "discover", args);
        if (!answer) {
            state.SkipWithError("discover failed");
            return;
        }
        rows = (*answer)["rows"].size();
        benchmark::DoNotOptimize(answer);
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.SetLabel("goal: under 200 ms");
}
BENCHMARK(BM_discover)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
