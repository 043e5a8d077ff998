// The job queue under load: how long one claim takes with many jobs waiting in one source, and
// how long adding 10,000 jobs in one transaction takes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "velmora/db/foundation/open.hpp"
#include "velmora/db/foundation/queue.hpp"

namespace {

using namespace velmora::db;

// A fresh folder under the system temp folder, removed at the end.
struct BenchDir {
    std::filesystem::path path;
    BenchDir() {
        path = std::filesystem::temp_directory_path() /
               ("velmora-bench-" + std::to_string(::getpid()) + "-" +
                std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        std::filesystem::create_directories(path);
    }
    ~BenchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path operator/(const std::string& name) const { return path / name; }
};

std::vector<NewJob> jobs(std::int64_t count, const std::string& prefix) {
    std::vector<NewJob> out;
    out.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
        out.push_back({"page", prefix + std::to_string(i), velmora::core::JobSource::apple_page,
                       nlohmann::json{{"app", i}}, i % 7, std::nullopt});
    }
    return out;
}

void BM_ClaimJob(benchmark::State& state) {
    BenchDir dir;
    auto db = open_db((dir / "velmora.db").string()).value();
    if (!enqueue_jobs(*db, jobs(state.range(0), "page:"), RunChoice::none)) {
        state.SkipWithError("enqueue failed");
        return;
    }
    for (auto _ : state) {
        auto job = claim_job(*db, velmora::core::JobSource::apple_page);
        if (!job || !*job) {
            state.SkipWithError("claim failed");
            break;
        }
        state.PauseTiming();
        (void)requeue_job(*db, (*job)->id, 0, true);
        state.ResumeTiming();
    }
    state.counters["queued"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_ClaimJob)->Arg(1'000)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMicrosecond);

// A harder queue: no job of priority 0, and jobs that waited from seconds up to two days, so
// that aging decides which one goes first.
void BM_ClaimJobAged(benchmark::State& state) {
    BenchDir dir;
    auto db = open_db((dir / "velmora.db").string()).value();
    auto batch = jobs(state.range(0), "page:");
    for (std::size_t i = 0; i < batch.size(); ++i) {
        batch[i].priority = 1 + static_cast<std::int64_t>(i % 6);
    }
    if (!enqueue_jobs(*db, batch, RunChoice::none)) {
        state.SkipWithError("enqueue failed");
        return;
    }
    const auto spread = 172'800 / state.range(0);  // two days across the queue
    (void)write_transaction(*db, [&](Connection& w) {
        return w.run("UPDATE jobs SET created_at=created_at-(?1-id)*?2", state.range(0), spread);
    });
    for (auto _ : state) {
        auto job = claim_job(*db, velmora::core::JobSource::apple_page);
        if (!job || !*job) {
            state.SkipWithError("claim failed");
            break;
        }
        state.PauseTiming();
        (void)requeue_job(*db, (*job)->id, 0, true);
        state.ResumeTiming();
    }
    state.counters["queued"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_ClaimJobAged)->Arg(1'000)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMicrosecond);

void BM_EnqueueJobs(benchmark::State& state) {
    BenchDir dir;
    auto db = open_db((dir / "velmora.db").string()).value();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto batch = jobs(10'000, "page:" + std::to_string(round++) + ":");
        state.ResumeTiming();
        if (!enqueue_jobs(*db, batch, RunChoice::automatic)) {
            state.SkipWithError("enqueue failed");
            break;
        }
        state.PauseTiming();
        (void)write_transaction(*db, [](Connection& w) { return w.execute("DELETE FROM jobs"); });
        state.ResumeTiming();
    }
    state.counters["jobs"] = 10'000;
}
BENCHMARK(BM_EnqueueJobs)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
