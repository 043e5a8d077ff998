// The engine host's heavy steps: opening a 64 MiB database with and without the quick check,
// a backup of a 200 MB database with the writer's longest stall meanwhile (goal: under 20 ms),
// thinning 2,000 queries of 365 result lists each (how long the writer is held), and the
// picture-cache trim over 20,000 files.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/bench_db.hpp"
#include "support/bench_engine.hpp"
#include "support/library_rows.hpp"
#include "support/writer_load.hpp"
#include "velmora/db/results/thin_result_lists.hpp"
#include "velmora/engine/host/backups.hpp"
#include "velmora/engine/start/daily_work.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velmora;
using Clock = std::chrono::steady_clock;

void BM_Open64MiB(benchmark::State& state) {
    const bool checked = state.range(0) == 1;
    velmora::testing::TempDir dir;
    const fs::path data = dir / "data";
    if (!bench::fill_page_changes(data, 70)) {
        state.SkipWithError("fill failed");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        // A non-empty "-wal" file (as after a crash) turns the check on for a large file.
        const fs::path wal = data / "velmora.db-wal";
        if (checked) {
            std::ofstream(wal, std::ios::binary | std::ios::trunc) << std::string(1, '\0');
        } else {
            fs::remove(wal);
        }
        state.ResumeTiming();
        auto opened =
            engine::open_engine(data, nullptr, nullptr, nullptr, bench::bench_environment());
        if (!opened) {
            state.SkipWithError("open failed");
            return;
        }
    }
    state.SetLabel(checked ? "with quick check" : "without quick check");
}
BENCHMARK(BM_Open64MiB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MakeBackup200MB(benchmark::State& state) {
    velmora::testing::TempDir dir;
    auto engine = bench::open_filled_engine(dir / "data", 200);
    if (!engine) {
        state.SkipWithError("set-up failed");
        return;
    }
    int round = 0;
    const auto writer = bench::run_beside_writer(state, *engine->db, "backup", [&] {
        // Each round gets its own second, so the backups do not share a name.
        return engine::make_backup(*engine, " bench " + std::to_string(++round)).has_value();
    });
    state.counters["longest_writer_stall_ms"] = writer.longest_ms;
}
BENCHMARK(BM_MakeBackup200MB)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ThinResultLists(benchmark::State& state) {
    bench::BenchDb bench;
    db::Db& db = bench.db();
    const std::int64_t now = 1'741'068'902;
    double hold_ms = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto filled = db::write_transaction(db, [&](db::WriteTx& w) {
            return w.execute(
                "DELETE FROM result_lists; DELETE FROM queries; DELETE FROM keywords;" +
                bench::counting(2000) +
                "INSERT INTO keywords (id,text,norm) SELECT i,'k'||i,'k'||i FROM n;"
                "INSERT INTO queries (id,keyword_id,country,platform) SELECT id,id,'us','iphone' "
                "FROM keywords;"
                "WITH RECURSIVE d(j) AS (SELECT 0 UNION ALL SELECT j+1 FROM d WHERE j<364) "
                "INSERT INTO result_lists (query_id,at,source,total,apps) "
                "SELECT q.id," +
                std::to_string(now) +
                "-(j+1)*86400,'device',50,CASE WHEN j%3=0 THEN randomblob(200) ELSE x'' END "
                "FROM queries q, d;");
        });
        if (!filled) {
            state.SkipWithError("fill failed");
            return;
        }
        state.ResumeTiming();
        const auto start = Clock::now();
        if (!db::thin_result_lists(db, now)) {
            state.SkipWithError("thin failed");
            return;
        }
        hold_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    state.counters["writer_hold_ms"] = hold_ms;
}
BENCHMARK(BM_ThinResultLists)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_PictureTrim20000Files(benchmark::State& state) {
    velmora::testing::TempDir dir;
    const fs::path pictures = dir / "pictures";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(pictures);
        for (int folder = 0; folder < 100; ++folder) {
            const fs::path sub = pictures / std::to_string(folder);
            fs::create_directories(sub);
            for (int i = 0; i < 200; ++i) {
                const fs::path file = sub / (std::to_string(i) + ".png");
                std::ofstream(file).close();
                fs::resize_file(file, 30'000);  // sparse: 600 MB in all
            }
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(engine::trim_picture_cache(pictures));
    }
}
BENCHMARK(BM_PictureTrim20000Files)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
