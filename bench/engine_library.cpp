// Speed of the library operations that read a whole file or many rows (our goals):
// - the keyword file reader on a 2 MB file: under 50 ms;
// - an import of 20,000 rows end to end: under 5 s, and no writer hold over 100 ms, so the
//   workers are not starved (the longest wait of a small write meanwhile is reported);
// - the overview with 30-day trends over 10,000 tracked keywords: under 100 ms;
// - the shared keywords over 5,000 newest answers;
// - the competitor and top-chart sheets.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "velmora/db/foundation/days.hpp"
#include "velmora/db/foundation/db.hpp"
#include "velmora/engine/host/engine.hpp"
#include "velmora/engine/host/open_engine.hpp"
#include "velmora/engine/library/comparison.hpp"
#include "velmora/engine/library/import_run.hpp"
#include "velmora/engine/library/keyword_file.hpp"
#include "velmora/engine/library/overview.hpp"
#include "velmora/engine/library/sheets.hpp"
#include "velmora/engine/platform/battery.hpp"
#include "velmora/stores/http/secret_store.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velmora;
using Clock = std::chrono::steady_clock;

struct BenchDir {
    fs::path path;
    BenchDir() {
        path = fs::temp_directory_path() /
               ("velmora-bench-library-" + std::to_string(::getpid()) + "-" +
                std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::create_directories(path / "data");
    }
    ~BenchDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

std::shared_ptr<engine::Engine> open_bench_engine(const BenchDir& dir) {
    engine::EngineEnvironment env;
    env.secrets = std::make_shared<stores::MemorySecretStore>();
    env.battery = std::make_shared<engine::FixedBattery>(false);
    env.service_url = "https://service.invalid";
    auto opened = engine::open_engine(dir.path / "data", nullptr, nullptr, nullptr, env);
    return opened ? *opened : nullptr;
}

bool run_sql(engine::Engine& e, const std::string& sql) {
    return db::write_transaction(*e.db, [&](db::Connection& w) { return w.execute(sql); })
        .has_value();
}

// One app (id 1, store key "1") released as product 1 in us, watched since the start, and a
// competitor app (id 2, key "2") as its competitor.
bool base_library(engine::Engine& e) {
    return run_sql(e,
                   "INSERT INTO apps (id,store,key,name,seen_at) VALUES (1,'ios','1','Mine',0),"
                   "(2,'ios','2','Rival',0);"
                   "INSERT INTO products (id,kind,name,ios_app,position,created_at) VALUES "
                   "(1,'app','Mine',1,1,0);"
                   "INSERT INTO product_countries VALUES (1,'us',0);"
                   "INSERT INTO watched VALUES (1,0);"
                   "INSERT INTO rivals (id,product_id,name,ios_app,position,created_at) VALUES "
                   "(1,1,'Rival',2,1,0);");
}

// `n` tracked keywords "keyword {i}" in us, query and keyword ids 1..n.
bool tracked_keywords(engine::Engine& e, int n) {
    const auto count = std::to_string(n);
    return run_sql(e, "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM s WHERE i<" +
                          count +
                          ") INSERT INTO keywords (id,text,norm) SELECT i,'keyword '||i,"
                          "'keyword '||i FROM s;"
                          "INSERT INTO queries (id,keyword_id,country,platform) SELECT id,id,"
                          "'us','iphone' FROM keywords;"
                          "INSERT INTO tracked (product_id,query_id,added_at) SELECT 1,id,0 FROM "
                          "queries;");
}

void BM_RunImport20000(benchmark::State& state) {
    std::string text = "Keyword,Country,Tags,Note\n";
    for (int i = 0; i < 20'000; ++i) {
        text += "photo editor " + std::to_string(i) + ",us,\"edit;photo\",";
        text += (i % 10 == 0 ? "note " + std::to_string(i) : std::string()) + "\n";
    }
    double longest_stall_ms = 0;
    for (auto _ : state) {
        state.PauseTiming();
        BenchDir dir;
        auto e = open_bench_engine(dir);
        if (!e || !base_library(*e)) {
            state.SkipWithError("set-up failed");
            return;
        }
        state.ResumeTiming();
        std::atomic<bool> importing{true};
        std::jthread writer([&] {
            std::int64_t i = 0;
            while (importing.load()) {
                const auto start = Clock::now();
                auto r = db::write_transaction(*e->db, [&](db::Connection& w) {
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
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        auto added = engine::run_import(*e, 1, text, engine::Columns{0, 1, 2, 3}, "us",
                                        core::Platform::iphone);
        importing = false;
        writer.join();
        if (!added || *added != 20'000) {
            state.SkipWithError("import failed");
            return;
        }
        state.PauseTiming();
        e.reset();
        state.ResumeTiming();
    }
    state.counters["longest_writer_stall_ms"] = longest_stall_ms;
}
BENCHMARK(BM_RunImport20000)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_BuildOverview10000(benchmark::State& state) {
    BenchDir dir;
    auto e = open_bench_engine(dir);
    if (!e || !base_library(*e) || !tracked_keywords(*e, 10'000)) {
        state.SkipWithError("set-up failed");
        return;
    }
    // 30 days of checks for every query, the app ranked on every day with a place that moves.
    const auto today = db::day_of(db::now_secs(e->db->clock()));
    const auto first = std::to_string(today - 29);
    if (!run_sql(*e, "WITH RECURSIVE d(day) AS (SELECT " + first +
                         " UNION ALL SELECT day+1 FROM d WHERE day<" + std::to_string(today) +
                         ") INSERT INTO checks (query_id,day,total,formula,top) SELECT q.id,d.day,"
                         "200,1,X'' FROM queries q, d;"
                         "INSERT INTO ranks (query_id,app_id,day,rank) SELECT query_id,1,day,"
                         "1+((query_id*7+day*3)%40) FROM checks;")) {
        state.SkipWithError("fill failed");
        return;
    }
    std::size_t moves = 0;
    for (auto _ : state) {
        auto overview = engine::build_overview(*e, std::nullopt, 7);
        if (!overview) {
            state.SkipWithError("overview failed");
            return;
        }
        moves = overview->entered.size() + overview->up.size() + overview->down.size() +
                overview->gone.size() + overview->left_top.size();
        benchmark::DoNotOptimize(overview);
    }
    state.counters["moves"] = static_cast<double>(moves);
}
BENCHMARK(BM_BuildOverview10000)->Unit(benchmark::kMillisecond);

void BM_SharedKeywords5000(benchmark::State& state) {
    BenchDir dir;
    auto e = open_bench_engine(dir);
    if (!e || !base_library(*e) || !tracked_keywords(*e, 5'000)) {
        state.SkipWithError("set-up failed");
        return;
    }
    // Newest answers of 50 apps (ids 1..50 as one-byte varints), ours and theirs among them.
    std::string apps;
    for (int i = 50; i >= 1; --i) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", i);
        apps += hex;
    }
    if (!run_sql(*e, "INSERT INTO latest (query_id,at,total,apps,top) SELECT id,0,50,X'" + apps +
                         "','[]' FROM queries;")) {
        state.SkipWithError("fill failed");
        return;
    }
    db::StoreApp mine;
    mine.id = 1;
    mine.key = "1";
    db::StoreApp theirs;
    theirs.id = 2;
    theirs.key = "2";
    std::size_t rows = 0;
    for (auto _ : state) {
        auto shared =
            engine::shared_keywords(*e, 1, mine, theirs, std::string("us"), core::Platform::iphone);
        if (!shared) {
            state.SkipWithError("shared keywords failed");
            return;
        }
        rows = shared->size();
        benchmark::DoNotOptimize(shared);
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_SharedKeywords5000)->Unit(benchmark::kMillisecond);

// About 2 MB: a header and 20,000 rows of keyword, country, tags and a note.
std::string keyword_file_text() {
    std::string text = "Keyword,Country,Tags,Note\n";
    for (int i = 0; i < 20'000; ++i) {
        text += "photo editor " + std::to_string(i) + ",us,\"edit;photo|filters\",";
        text += std::string(60, 'n') + "\n";
    }
    return text;
}

void BM_ParseKeywordFile(benchmark::State& state) {
    const auto text = keyword_file_text();
    for (auto _ : state) {
        auto file = velmora::engine::parse_keyword_file(text, std::nullopt, "us");
        benchmark::DoNotOptimize(file);
    }
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ParseKeywordFile)->Unit(benchmark::kMillisecond);

void BM_ChartSheet(benchmark::State& state) {
    std::vector<velmora::db::ChartEntry> entries;
    for (std::uint64_t i = 1; i <= 200; ++i) {
        velmora::db::ChartEntry e;
        e.rank = i;
        e.ratings = i * 100;
        e.app.name = "App, number " + std::to_string(i);
        e.app.developer = "=Dev";
        e.app.key = std::to_string(1'000'000 + i);
        entries.push_back(std::move(e));
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(velmora::engine::write_chart_csv(entries));
    }
}
BENCHMARK(BM_ChartSheet)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
