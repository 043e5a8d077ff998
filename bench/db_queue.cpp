// The job queue under load: how long one claim takes with many jobs waiting in one source, and
// how long adding 10,000 jobs in one transaction takes.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "support/bench_db.hpp"
#include "velmora/db/foundation/queue.hpp"

namespace {

using namespace velmora;
using namespace velmora::db;

std::vector<NewJob> jobs(std::int64_t count, const std::string& prefix) {
    std::vector<NewJob> out;
    out.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
        out.push_back({"page", prefix + std::to_string(i), core::JobSource::apple_page,
                       nlohmann::json{{"app", i}}, i % 7, std::nullopt});
    }
    return out;
}

// Queues `batch`, then times one claim per iteration (the claimed job goes back untimed).
void claim_from(benchmark::State& state, bench::BenchDb& bench, const std::vector<NewJob>& batch,
                bool aged) {
    if (!enqueue_jobs(bench.db(), batch, RunChoice::none)) {
        state.SkipWithError("enqueue failed");
        return;
    }
    if (aged) {
        const auto spread = 172'800 / state.range(0);  // two days across the queue
        bench.write([&](WriteTx& w) {
            return w.run("UPDATE jobs SET created_at=created_at-(?1-id)*?2", state.range(0),
                         spread);
        });
    }
    for (auto _ : state) {
        auto job = claim_job(bench.db(), core::JobSource::apple_page);
        if (!job || !*job) {
            state.SkipWithError("claim failed");
            break;
        }
        state.PauseTiming();
        (void)requeue_job(bench.db(), (*job)->id, 0, true);
        state.ResumeTiming();
    }
    state.counters["queued"] = static_cast<double>(state.range(0));
}

void BM_ClaimJob(benchmark::State& state) {
    bench::BenchDb bench;
    claim_from(state, bench, jobs(state.range(0), "page:"), false);
}
BENCHMARK(BM_ClaimJob)->Arg(1'000)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMicrosecond);

// A harder queue: no job of priority 0, and jobs that waited from seconds up to two days, so
// that aging decides which one goes first.
void BM_ClaimJobAged(benchmark::State& state) {
    bench::BenchDb bench;
    auto batch = jobs(state.range(0), "page:");
    for (std::size_t i = 0; i < batch.size(); ++i) {
        batch[i].priority = 1 + static_cast<std::int64_t>(i % 6);
    }
    claim_from(state, bench, batch, true);
}
BENCHMARK(BM_ClaimJobAged)->Arg(1'000)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMicrosecond);

void BM_EnqueueJobs(benchmark::State& state) {
    bench::BenchDb bench;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto batch = jobs(10'000, "page:" + std::to_string(round++) + ":");
        state.ResumeTiming();
        if (!enqueue_jobs(bench.db(), batch, RunChoice::automatic)) {
            state.SkipWithError("enqueue failed");
            break;
        }
        state.PauseTiming();
        bench.exec("DELETE FROM jobs");
        state.ResumeTiming();
    }
    state.counters["jobs"] = 10'000;
}
BENCHMARK(BM_EnqueueJobs)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
