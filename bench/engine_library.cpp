// Speed of the library operations that read a whole file or many rows: the keyword file reader
// on a 2 MB file (goal under 50 ms) and the competitor sheet.
#include <benchmark/benchmark.h>

#include <string>

#include "velmora/engine/library/keyword_file.hpp"
#include "velmora/engine/library/sheets.hpp"

namespace {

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
