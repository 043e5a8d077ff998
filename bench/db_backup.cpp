// A backup of a 200 MB database with VACUUM INTO on a reader while the writer keeps committing:
// how long the copy takes and the writer's longest stall.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/bench_db.hpp"
#include "support/library_rows.hpp"
#include "support/writer_load.hpp"
#include "velmora/db/foundation/backups.hpp"

namespace {

using namespace velmora;

void BM_VacuumIntoWhileWriting(benchmark::State& state) {
    bench::BenchDb bench;
    // About 200 MB: 145,000 page changes with two 500-character texts each.
    if (!bench::fill_page_changes(bench.db(), 200)) {
        state.SkipWithError("fill failed");
        return;
    }
    const double size_mb = static_cast<double>(db::database_size(bench.db())) / 1e6;
    int round = 0;
    const auto started = std::chrono::steady_clock::now();
    const auto writer = bench::run_beside_writer(state, bench.db(), "vacuum", [&] {
        const auto target = bench.folder() / ("backup-" + std::to_string(round++) + ".db");
        bool copied = false;
        {
            auto reader = db::read_connection(bench.db());
            copied = db::vacuum_into(*reader, target.string()).has_value();
        }
        std::filesystem::remove(target);
        return copied;
    });
    // The floor: the longest commit of the same writer alone, for as long as one copy took.
    {
        const auto copy_time = (std::chrono::steady_clock::now() - started) /
                               std::max<benchmark::IterationCount>(state.iterations(), 1);
        bench::WriterLoad alone(bench.db());
        std::this_thread::sleep_for(copy_time);
        alone.stop();
        state.counters["writer_alone_longest_ms"] = alone.longest_stall_ms();
        if (alone.longest_stall_ms() > 0)
            state.counters["stall_vs_alone"] = writer.longest_ms / alone.longest_stall_ms();
    }
    state.counters["writer_longest_stall_ms"] = writer.longest_ms;
    state.counters["writer_commits"] = writer.commits;
    state.counters["size_mb"] = size_mb;
}
BENCHMARK(BM_VacuumIntoWhileWriting)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
