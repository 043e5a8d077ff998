// Speed of the library operations that read a whole file or many rows (our goals):
// - the keyword file reader on a 2 MB file: under 50 ms;
// - an import of 20,000 rows end to end: under 5 s, and no writer hold over 100 ms, so the
//   workers are not starved (the longest wait of a small write meanwhile is reported);
// - the overview with 30-day trends over 10,000 tracked keywords: under 100 ms;
// - the shared keywords over 5,000 newest answers;
// - the competitor and top-chart sheets.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "support/bench_engine.hpp"
#include "support/library_rows.hpp"
#include "support/sql_floor.hpp"
#include "support/writer_load.hpp"
#include "velmora/db/foundation/days.hpp"
#include "velmora/engine/library/comparison.hpp"
#include "velmora/engine/library/import_run.hpp"
#include "velmora/engine/library/keyword_file.hpp"
#include "velmora/engine/library/overview.hpp"
#include "velmora/engine/library/sheets.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velmora;

// The engine on a fresh data folder holding library_sql(1): product 1 with its app and one
// competitor (app 2) in us, and `keywords` tracked keywords; none, with `state` skipped, when it
// fails.
struct BenchLibrary {
    velmora::testing::TempDir dir;
    std::shared_ptr<engine::Engine> engine = bench::open_bench_engine(dir / "data");

    BenchLibrary(benchmark::State& state, int keywords) {
        if (!engine || !bench::run_sql(*engine->db, bench::library_sql(1) +
                                                        bench::keywords_sql(keywords, keywords))) {
            engine.reset();
            state.SkipWithError("set-up failed");
        }
    }
};

void BM_RunImport20000(benchmark::State& state) {
    std::string text = "Keyword,Country,Tags,Note\n";
    for (int i = 0; i < 20'000; ++i) {
        text += "photo editor " + std::to_string(i) + ",us,\"edit;photo\",";
        text += (i % 10 == 0 ? "note " + std::to_string(i) : std::string()) + "\n";
    }
    double longest_stall_ms = 0;
    double alone_ms = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto library = std::make_unique<BenchLibrary>(state, 0);
        auto& e = library->engine;
        if (!e)
            return;
        {
            // The floor: the longest of the same small writes with nothing else writing.
            bench::WriterLoad alone(*e->db, std::chrono::milliseconds(2));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            alone.stop();
            alone_ms = std::max(alone_ms, alone.longest_stall_ms());
        }
        state.ResumeTiming();
        bench::WriterLoad writer(*e->db, std::chrono::milliseconds(2));
        auto added = engine::run_import(*e, 1, text, engine::Columns{0, 1, 2, 3}, "us",
                                        core::Platform::iphone);
        writer.stop();
        longest_stall_ms = std::max(longest_stall_ms, writer.longest_stall_ms());
        if (!added || *added != 20'000) {
            state.SkipWithError("import failed");
            return;
        }
        state.PauseTiming();
        library.reset();
        state.ResumeTiming();
    }
    state.counters["longest_writer_stall_ms"] = longest_stall_ms;
    state.counters["alone_ms"] = alone_ms;
    state.counters["stall_vs_alone"] = alone_ms > 0 ? longest_stall_ms / alone_ms : 0;
    state.SetLabel("goal: under 5 s, a small write waits under 100 ms");
}
BENCHMARK(BM_RunImport20000)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_BuildOverview10000(benchmark::State& state) {
    BenchLibrary library(state, 10'000);
    auto& e = library.engine;
    if (!e)
        return;
    // 30 days of checks for every query, the app ranked on every day with a place that moves.
    const auto today = db::day_of(db::now_secs(e->db->clock()));
    if (!bench::run_sql(*e->db, bench::daily_checks_sql(today - 29, today))) {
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
    BenchLibrary library(state, 5'000);
    auto& e = library.engine;
    if (!e)
        return;
    // Newest answers of 50 apps, ours and theirs among them.
    if (!bench::run_sql(*e->db,
                        "INSERT INTO latest (query_id,at,total,apps,top) SELECT "
                        "id,0,50,X'" +
                            bench::fifty_apps_hex() + "','[]' FROM queries;")) {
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

// The bare parse: one pass that splits the same text into cells (quotes kept whole), copying
// nothing.
std::size_t count_cells(std::string_view text) {
    std::size_t cells = 0;
    bool quoted = false;
    for (const char c : text) {
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && (c == ',' || c == '\n'))
            ++cells;
    }
    return cells;
}

void BM_ParseKeywordFile(benchmark::State& state) {
    const auto text = keyword_file_text();
    velmora::bench::run_beside_floor(
        state,
        [&] {
            auto file = velmora::engine::parse_keyword_file(text, std::nullopt, "us");
            benchmark::DoNotOptimize(file);
        },
        [&] { benchmark::DoNotOptimize(count_cells(text)); });
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ParseKeywordFile)->UseManualTime()->Unit(benchmark::kMillisecond);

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
