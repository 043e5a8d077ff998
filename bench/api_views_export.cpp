// The engine API's whole-data operations, through `dispatch_call` (our goals):
// - `export.history` of 1,000,000 checks (5,000 tracked keywords x 200 days): under 3 s, with a
//   peak memory under three times the answer's size (the rise of the peak resident size over
//   the resident size before the call, next to the size of the CSV text);
// - `backup.now` on a 500 MB database while the writer keeps committing small changes: how long
//   the copy takes and the writer's longest stall meanwhile.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "velmora/api/dispatch/dispatch.hpp"
#include "velmora/db/foundation/days.hpp"
#include "velmora/db/foundation/db.hpp"
#include "velmora/db/foundation/open.hpp"
#include "velmora/engine/host/engine.hpp"
#include "velmora/engine/host/open_engine.hpp"
#include "velmora/engine/platform/battery.hpp"
#include "velmora/stores/http/secret_store.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velmora;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

struct BenchFolder {
    fs::path path;
    explicit BenchFolder(std::string_view name) {
        path = fs::temp_directory_path() /
               ("velmora-bench-api-" + std::string(name) + "-" + std::to_string(::getpid()));
        fs::remove_all(path);
        fs::create_directories(path / "data");
    }
    ~BenchFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

std::shared_ptr<engine::Engine> open_bench_engine(const fs::path& data) {
    engine::EngineEnvironment env;
    env.secrets = std::make_shared<stores::MemorySecretStore>();
    env.battery = std::make_shared<engine::FixedBattery>(false);
    env.service_url = "https://service.invalid";
    auto opened = engine::open_engine(data, nullptr, nullptr, nullptr, env);
    return opened ? *opened : nullptr;
}

bool run_sql(db::Db& db, const std::string& sql) {
    return db::write_transaction(db, [&](db::Connection& w) { return w.execute(sql); }).has_value();
}

// A figure of /proc/self/status in bytes ("VmRSS", "VmHWM"); 0 when it cannot be read.
double status_bytes(std::string_view field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(std::string(field) + ":", 0) == 0)
            return std::stod(line.substr(field.size() + 1)) * 1024;
    return 0;
}

// Starts the peak resident size over from the current one.
void reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

void BM_export_history(benchmark::State& state) {
    BenchFolder folder("export");
    auto e = open_bench_engine(folder.path / "data");
    if (!e) {
        state.SkipWithError("open failed");
        return;
    }
    const auto today = db::day_of(db::now_secs(e->db->clock()));
    if (!run_sql(*e->db,
                 "INSERT INTO apps (id,store,key,name,seen_at) VALUES (1,'ios','1','Mine',0);"
                 "INSERT INTO products (id,kind,name,ios_app,position,created_at) VALUES "
                 "(1,'app','Mine',1,1,0);"
                 "INSERT INTO product_countries VALUES (1,'us',0);"
                 "INSERT INTO watched VALUES (1,0);"
                 "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM s WHERE i<5000) "
                 "INSERT INTO keywords (id,text,norm) SELECT i,'keyword '||i,'keyword '||i FROM "
                 "s;"
                 "INSERT INTO queries (id,keyword_id,country,platform) SELECT id,id,"
                 "CASE WHEN id%2 THEN 'us' ELSE 'de' END,'iphone' FROM keywords;"
                 "INSERT INTO tracked (product_id,query_id,added_at) SELECT 1,id,0 FROM queries;"
                 "WITH RECURSIVE d(day) AS (SELECT " +
                     std::to_string(today - 199) + " UNION ALL SELECT day+1 FROM d WHERE day<" +
                     std::to_string(today) +
                     ") INSERT INTO checks (query_id,day,total,difficulty,formula,top) SELECT "
                     "q.id,d.day,200,(q.id+d.day)%100,1,X'' FROM queries q, d;"
                     "INSERT INTO ranks (query_id,app_id,day,rank) SELECT query_id,1,day,"
                     "1+((query_id*7+day*3)%40) FROM checks WHERE (query_id+day)%4<>0;")) {
        state.SkipWithError("fill failed");
        return;
    }
    const json args = json::object();
    double answer_bytes = 0;
    double peak_rise = 0;
    for (auto _ : state) {
        const double before = status_bytes("VmRSS");
        reset_peak();
        auto answer = api::dispatch_call(e, "export.history", args);
        peak_rise = std::max(peak_rise, status_bytes("VmHWM") - before);
        if (!answer) {
            state.SkipWithError("export failed");
            return;
        }
        answer_bytes = static_cast<double>((*answer)["text"].get_ref<const std::string&>().size());
        benchmark::DoNotOptimize(answer);
    }
    state.counters["answer_mb"] = answer_bytes / 1e6;
    state.counters["peak_rise_mb"] = peak_rise / 1e6;
    state.counters["peak_per_answer"] = answer_bytes > 0 ? peak_rise / answer_bytes : 0;
    state.SetLabel("goal: under 3 s, peak_per_answer under 3");
}
BENCHMARK(BM_export_history)->Unit(benchmark::kMillisecond)->Iterations(3);

// Fills the database of `data` with about `mb` megabytes of page changes.
bool fill(const fs::path& data, int mb) {
    auto db = db::open_db((data / "velmora.db").string());
    if (!db)
        return false;
    const int rows = mb * 725;
    if (!run_sql(**db,
                 "INSERT INTO apps (id,store,key,name,seen_at) VALUES (1,'ios','1','A',0);"
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<" +
                     std::to_string(rows) +
                     ") INSERT INTO page_changes (app_id,country,at,day,what,\"before\","
                     "\"after\") SELECT 1,'us',i,i/86400,'subtitle',hex(randomblob(250)),"
                     "hex(randomblob(250)) FROM n"))
        return false;
    auto w = (*db)->lock_writer();
    (void)w->execute("PRAGMA wal_checkpoint(TRUNCATE)");
    return true;
}

void BM_backup_now(benchmark::State& state) {
    BenchFolder folder("backup");
    const fs::path data = folder.path / "data";
    if (!fill(data, 500)) {
        state.SkipWithError("fill failed");
        return;
    }
    auto e = open_bench_engine(data);
    if (!e) {
        state.SkipWithError("open failed");
        return;
    }
    double longest_stall_ms = 0;
    for (auto _ : state) {
        std::atomic<bool> copying{true};
        std::jthread writer([&] {
            std::int64_t i = 0;
            while (copying.load()) {
                const auto start = Clock::now();
                auto r = db::write_transaction(*e->db, [&](db::Connection& w) {
                    return w.run(
                        "INSERT INTO settings (key,value) VALUES (?1,'x') ON CONFLICT "
                        "DO UPDATE SET value=excluded.value",
                        "bench-" + std::to_string(i++ % 100));
                });
                if (r)
                    longest_stall_ms = std::max(
                        longest_stall_ms,
                        std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            }
        });
        auto made = api::dispatch_call(e, "backup.now", json::object());
        copying = false;
        writer.join();
        if (!made) {
            state.SkipWithError("backup failed");
            return;
        }
    }
    state.counters["longest_writer_stall_ms"] = longest_stall_ms;
}
// One round: the backup is named by the second it is made in.
BENCHMARK(BM_backup_now)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
