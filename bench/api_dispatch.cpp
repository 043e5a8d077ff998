// The engine API under load, through `dispatch_call` as the shell and the AI tools call it:
// `status` with 8 concurrent callers while search results are stored back to back (p50 and
// p99; goal: p99 under 5 ms) with a day's queue waiting, beside the same callers with nothing
// else using the file, and the keyword table of 1,000 and 5,000 rows with its JSON
// written (goals: under 20 ms and 60 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/bench_db.hpp"
#include "support/bench_engine.hpp"
#include "support/keyword_table_engine.hpp"
#include "velmora/api/dispatch/dispatch.hpp"
#include "velmora/core/stores/country_code.hpp"
#include "velmora/db/foundation/queue.hpp"
#include "velmora/db/keywords/keyword_table.hpp"
#include "velmora/db/results/search_answers.hpp"
#include "velmora/engine/checks/jobs.hpp"
#include "velmora/engine/testing/fake_source.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace {

using namespace velmora;
using nlohmann::json;
using Clock = std::chrono::steady_clock;
using bench::app;
using bench::keyword_table_engine;
using bench::seed_keywords;

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
    return values[at];
}

void BM_StatusWhileWorkersWrite(benchmark::State& state) {
    constexpr int kCallers = 8;
    constexpr int kCallsEach = 250;
    constexpr int kKeywords = 200;
    velmora::testing::TempDir dir;
    auto engine =
        bench::open_bench_engine(dir / "data", std::make_shared<engine::testing::FakeSource>());
    if (!engine) {
        state.SkipWithError("open failed");
        return;
    }
    const auto queries = seed_keywords(engine, kKeywords);
    if (queries.empty()) {
        state.SkipWithError("seeding failed");
        return;
    }
    // A day's queue of 20,000 page jobs (due only next year), which `status` counts.
    std::vector<db::NewJob> waiting;
    for (int i = 0; i < 20'000; ++i)
        waiting.push_back(engine::page_job(std::to_string(5'000'000 + i), "us", 3));
    if (!db::enqueue_jobs(*engine->db, waiting, db::RunChoice::none)) {
        state.SkipWithError("queueing failed");
        return;
    }
    bench::exec(*engine->db, "UPDATE jobs SET next_at=unixepoch()+63072000 WHERE kind='page'");
    // `kCallers` callers asking `status` `kCallsEach` times each, every call's time added to
    // `into`.
    const auto call_status = [&](std::vector<double>& into) {
        std::vector<std::vector<double>> took(kCallers);
        std::vector<std::jthread> callers;
        for (int c = 0; c < kCallers; ++c) {
            callers.emplace_back([&, c] {
                took[c].reserve(kCallsEach);
                for (int i = 0; i < kCallsEach; ++i) {
                    const auto start = Clock::now();
                    auto answer = api::dispatch_call(engine, "status", json::object());
                    benchmark::DoNotOptimize(answer);
                    took[c].push_back(
                        std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                }
            });
        }
        callers.clear();
        for (const auto& list : took)
            into.insert(into.end(), list.begin(), list.end());
    };
    // The floor: the same callers while nothing else uses the file (after a first round that
    // warms the statement caches).
    std::vector<double> alone;
    call_status(alone);
    alone.clear();
    call_status(alone);
    // Meanwhile a writer stores answers back to back, as the source workers do when the stores
    // answer at once: every keyword's answer of 25 apps (its check, ranks, result list and
    // apps) in a write transaction of its own, from before the first timed call to after the
    // last.
    std::atomic<bool> writing{true};
    std::atomic<std::int64_t> stored{0};
    std::atomic<bool> failed{false};
    std::jthread writer([&] {
        for (std::size_t i = 0; writing.load(); ++i) {
            db::SearchAnswer answer;
            for (int a = 0; a < 25; ++a)
                answer.apps.push_back(app(static_cast<int>((i + a) % 60)));
            answer.at = engine->clock->now_secs();
            if (!db::store_search_answer(*engine->db, queries[i % queries.size()], answer)) {
                failed = true;
                return;
            }
            stored.fetch_add(1);
        }
    });
    while (stored.load() == 0 && !failed.load())
        std::this_thread::yield();
    std::vector<double> all;
    const auto before = stored.load();
    for (auto _ : state)
        call_status(all);
    const auto meanwhile = stored.load() - before;
    writing = false;
    writer.join();
    if (failed)
        state.SkipWithError("storing an answer failed");
    state.counters["p50_ms"] = percentile(all, 0.50);
    state.counters["p99_ms"] = percentile(all, 0.99);
    state.counters["goal_p99_ms"] = 5;
    state.counters["floor_p99_ms"] = percentile(alone, 0.99);
    state.counters["p99_vs_floor"] =
        percentile(all, 0.99) / std::max(percentile(alone, 0.99), 1e-6);
    state.counters["answers_meanwhile"] = static_cast<double>(meanwhile);
}
BENCHMARK(BM_StatusWhileWorkersWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_KeywordTable(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    velmora::testing::TempDir dir;
    auto engine = keyword_table_engine(state, dir, rows);
    if (!engine)
        return;
    const json args = {{"product", 1}, {"country", "us"}};
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto table = api::dispatch_call(engine, "keywords", args);
        if (!table) {
            state.SkipWithError("keywords failed");
            return;
        }
        // The JSON text the shell hands to the page is part of the cost.
        const std::string text = table->dump();
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["rows"] = rows;
    state.counters["answer_kb"] = static_cast<double>(bytes) / 1024.0;
    state.counters["goal_ms"] = rows <= 1'000 ? 20 : 60;
}
BENCHMARK(BM_KeywordTable)->Arg(1'000)->Arg(5'000)->Unit(benchmark::kMillisecond);

// The same answer as its JSON text (the dump the shell makes), written straight
// from the rows, printed beside its floor (the storage read alone, the best of five reads).
void BM_KeywordTableText(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    velmora::testing::TempDir dir;
    auto engine = keyword_table_engine(state, dir, rows);
    if (!engine)
        return;
    const std::optional<core::CountryCode> us = core::CountryCode("us");
    double floor_ms = 1e9;
    for (int i = 0; i < 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        auto table = db::keyword_table(*engine->db, 1, us, core::Platform::iphone);
        benchmark::DoNotOptimize(table);
        floor_ms = std::min(floor_ms, std::chrono::duration<double, std::milli>(
                                          std::chrono::steady_clock::now() - start)
                                          .count());
    }
    const json args = {{"product", 1}, {"country", "us"}};
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto text = api::dispatch_text(engine, "keywords", args, {}, api::Caller::shell,
                                       json::error_handler_t::replace);
        if (!text) {
            state.SkipWithError("keywords failed");
            return;
        }
        bytes = text->size();
        benchmark::DoNotOptimize(text->data());
    }
    state.counters["rows"] = rows;
    state.counters["answer_kb"] = static_cast<double>(bytes) / 1024.0;
    state.counters["floor_ms"] = floor_ms;
    state.counters["goal_ms"] = rows <= 2'000 ? 20 : 60;
}
BENCHMARK(BM_KeywordTableText)->Arg(1'000)->Arg(2'000)->Arg(5'000)->Unit(benchmark::kMillisecond);

// The storage read of the same table alone: what the operation adds on top is its JSON.
void BM_KeywordTableStorage(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    velmora::testing::TempDir dir;
    auto engine = keyword_table_engine(state, dir, rows);
    if (!engine)
        return;
    const std::optional<core::CountryCode> us = core::CountryCode("us");
    for (auto _ : state) {
        auto table = db::keyword_table(*engine->db, 1, us, core::Platform::iphone);
        if (!table) {
            state.SkipWithError("keyword_table failed");
            return;
        }
        benchmark::DoNotOptimize(table->rows.data());
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_KeywordTableStorage)->Arg(1'000)->Arg(5'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
