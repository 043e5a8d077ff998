// The engine host's heavy steps: opening a 64 MiB database with and without the quick check,
// a backup of a 200 MB database with the writer's longest stall meanwhile (goal: under 20 ms),
// thinning 2,000 queries of 365 result lists each (how long the writer is held), and the
// picture-cache trim over 20,000 files.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "velmora/db/foundation/db.hpp"
#include "velmora/db/foundation/open.hpp"
#include "velmora/db/results/thin_result_lists.hpp"
#include "velmora/engine/host/backups.hpp"
#include "velmora/engine/host/daily_work.hpp"
#include "velmora/engine/host/open_engine.hpp"
#include "velmora/stores/http/secret_store.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velmora;
using Clock = std::chrono::steady_clock;

struct BenchDir {
    fs::path path;
    BenchDir() {
        path =
            fs::temp_directory_path() / ("velmora-bench-host-" + std::to_string(::getpid()) + "-" +
                                         std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::create_directories(path);
    }
    ~BenchDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

engine::EngineEnvironment environment() {
    engine::EngineEnvironment env;
    env.secrets = std::make_shared<stores::MemorySecretStore>();
    env.battery = std::make_shared<engine::FixedBattery>(false);
    env.service_url = "https://service.invalid";
    return env;
}

// Fills the database of `data` with about `mb` megabytes of page changes.
bool fill(const fs::path& data, int mb) {
    auto db = db::open_db((data / "velmora.db").string());
    if (!db)
        return false;
    const int rows = mb * 725;
    auto filled = db::write_transaction(**db, [&](db::Connection& w) {
        return w.execute(
            "INSERT INTO apps (id,store,key,name,seen_at) VALUES (1,'ios','1','A',0);"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<" +
            std::to_string(rows) +
            ") INSERT INTO page_changes (app_id,country,at,day,what,\"before\",\"after\") "
            "SELECT 1,'us',i,i/86400,'subtitle',hex(randomblob(250)),hex(randomblob(250)) FROM n");
    });
    if (!filled)
        return false;
    auto w = (*db)->lock_writer();
    (void)w->execute("PRAGMA wal_checkpoint(TRUNCATE)");
    return true;
}

void BM_Open64MiB(benchmark::State& state) {
    const bool checked = state.range(0) == 1;
    BenchDir dir;
    const fs::path data = dir.path / "data";
    fs::create_directories(data);
    if (!fill(data, 70)) {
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
        auto opened = engine::open_engine(data, nullptr, nullptr, nullptr, environment());
        if (!opened) {
            state.SkipWithError("open failed");
            return;
        }
    }
    state.SetLabel(checked ? "with quick check" : "without quick check");
}
BENCHMARK(BM_Open64MiB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MakeBackup200MB(benchmark::State& state) {
    BenchDir dir;
    const fs::path data = dir.path / "data";
    fs::create_directories(data);
    if (!fill(data, 200)) {
        state.SkipWithError("fill failed");
        return;
    }
    auto opened = engine::open_engine(data, nullptr, nullptr, nullptr, environment());
    if (!opened) {
        state.SkipWithError("open failed");
        return;
    }
    auto engine = *opened;
    double longest_stall_ms = 0;
    int round = 0;
    for (auto _ : state) {
        std::atomic<bool> copying{true};
        std::jthread writer([&] {
            std::int64_t i = 0;
            while (copying.load()) {
                const auto start = Clock::now();
                auto r = db::write_transaction(*engine->db, [&](db::Connection& w) {
                    return w.run(
                        "INSERT INTO settings (key,value) VALUES (?1,'x') ON CONFLICT "
                        "DO UPDATE SET value=excluded.value",
                        "bench-" + std::to_string(i++ % 100));
                });
                if (r) {
                    longest_stall_ms = std::max(
                        longest_stall_ms,
                        std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                }
            }
        });
        // Each round gets its own second, so the backups do not share a name.
        (void)round++;
        auto made = engine::make_backup(*engine, " bench " + std::to_string(round));
        copying = false;
        writer.join();
        if (!made) {
            state.SkipWithError("backup failed");
            return;
        }
    }
    state.counters["longest_writer_stall_ms"] = longest_stall_ms;
}
BENCHMARK(BM_MakeBackup200MB)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ThinResultLists(benchmark::State& state) {
    BenchDir dir;
    auto opened = db::open_db((dir.path / "velmora.db").string());
    if (!opened) {
        state.SkipWithError("open failed");
        return;
    }
    auto db = *opened;
    const std::int64_t now = 1'741'068'902;
    double hold_ms = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto filled = db::write_transaction(*db, [&](db::Connection& w) {
            return w.execute(
                "DELETE FROM result_lists; DELETE FROM queries; DELETE FROM keywords;"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<2000) "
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
        if (!db::thin_result_lists(*db, now)) {
            state.SkipWithError("thin failed");
            return;
        }
        hold_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    state.counters["writer_hold_ms"] = hold_ms;
}
BENCHMARK(BM_ThinResultLists)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_PictureTrim20000Files(benchmark::State& state) {
    BenchDir dir;
    const fs::path pictures = dir.path / "pictures";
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
