// A backup of a 200 MB database with VACUUM INTO on a reader while the writer keeps committing:
// how long the copy takes and the writer's longest stall.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "velmora/db/foundation/backups.hpp"
#include "velmora/db/foundation/open.hpp"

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

using Clock = std::chrono::steady_clock;

void BM_VacuumIntoWhileWriting(benchmark::State& state) {
    BenchDir dir;
    auto db = open_db((dir / "velmora.db").string()).value();
    // About 200 MB: 145,000 page changes with two 500-character texts each.
    auto filled = write_transaction(*db, [](Connection& w) {
        return w.execute(
            "INSERT INTO apps (id,store,key,name,seen_at) VALUES (1,'ios','1','A',0);"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<145000) "
            "INSERT INTO page_changes (app_id,country,at,day,what,\"before\",\"after\") "
            "SELECT 1,'us',i,i/86400,'subtitle',hex(randomblob(250)),hex(randomblob(250)) FROM n");
    });
    if (!filled) {
        state.SkipWithError("fill failed");
        return;
    }
    {
        auto w = db->lock_writer();
        (void)w->execute("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    const double size_mb = static_cast<double>(database_size(*db)) / 1e6;
    int round = 0;
    double longest_stall_ms = 0;
    double commits = 0;
    for (auto _ : state) {
        const auto target = (dir / ("backup-" + std::to_string(round++) + ".db")).string();
        std::atomic<bool> copying{true};
        std::jthread writer([&] {
            std::int64_t i = 0;
            while (copying.load()) {
                const auto start = Clock::now();
                auto r = write_transaction(*db, [&](Connection& w) -> DbResult<void> {
                    auto n = w.run(
                        "INSERT INTO settings (key,value) VALUES (?1,'x') ON CONFLICT "
                        "DO UPDATE SET value=excluded.value",
                        "bench-" + std::to_string(i++ % 100));
                    if (!n) {
                        return std::unexpected(n.error());
                    }
                    return {};
                });
                const double ms =
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                if (r) {
                    longest_stall_ms = std::max(longest_stall_ms, ms);
                    commits += 1;
                }
            }
        });
        {
            auto reader = read_connection(*db);
            if (!vacuum_into(*reader, target)) {
                state.SkipWithError("vacuum failed");
            }
        }
        copying = false;
        writer.join();
        std::filesystem::remove(target);
    }
    state.counters["writer_longest_stall_ms"] = longest_stall_ms;
    state.counters["writer_commits"] = commits;
    state.counters["size_mb"] = size_mb;
}
BENCHMARK(BM_VacuumIntoWhileWriting)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
