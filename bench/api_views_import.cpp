// A keyword-file import of 20,000 rows through the engine API (preview, then the import that
// tracks every row and queues their searches), each on a fresh product.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "support/bench_engine.hpp"
#include "velmora/api/dispatch/dispatch.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace {

using namespace velmora;
using nlohmann::json;

// Row i holds the keyword "keyword i/7 i%7", so no two rows share a keyword: row 15 is "keyword 2
// 1,gb,tag6".
constexpr int kRows = 20'000;

// The directory is declared before the engine because the engine opens inside it; members are
// destroyed in reverse, so this holder lets go of the engine before the directory goes.
struct Setup {
    velmora::testing::TempDir dir;
    std::shared_ptr<engine::Engine> engine = bench::open_bench_engine(dir / "data");
    std::string file;

    Setup() {
        // There is no benchmark state here to report a failed open to, so the whole run stops.
        if (!engine)
            std::abort();
        const char* countries[] = {"us", "de", "fr", "gb"};
        file = "keyword,country,tags\n";
        for (int i = 0; i < kRows; ++i)
            file += fmt::format("keyword {} {},{},tag{}\n", i / 7, i % 7, countries[i % 4], i % 9);
    }
    // Gives the new product's id, or 0 when the call fails. The preview passes 0 as n and the
    // import counts from 1.
    std::int64_t new_product(int n) {
        auto added = api::dispatch_call(
            engine, "product.add",
            json{{"kind", "idea"}, {"name", fmt::format("Bench {}", n)}, {"countries", {"us"}}});
        return added ? (*added)["id"].get<std::int64_t>() : 0;
    }
};

Setup& setup() {
    // Built on the first call and kept until exit, so both benchmarks work on one database and one
    // file text.
    static Setup s;
    return s;
}

void BM_import_preview(benchmark::State& state) {
    auto& s = setup();
    const auto product = s.new_product(0);
    for (auto _ : state) {
        auto preview =
            api::dispatch_call(s.engine, "import.preview",
                               json{{"product", product}, {"text", s.file}, {"country", "us"}});
        if (!preview) {
            state.SkipWithError("import.preview failed");
            break;
        }
        benchmark::DoNotOptimize(preview);
    }
}
BENCHMARK(BM_import_preview)->Unit(benchmark::kMillisecond);

void BM_import_run(benchmark::State& state) {
    auto& s = setup();
    int n = 1;
    std::uint64_t added = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Made with the clock stopped, so that only the import is timed. A product used again
        // would already hold the rows of the round before.
        const auto product = s.new_product(n++);
        state.ResumeTiming();
        auto answer =
            api::dispatch_call(s.engine, "import.run",
                               json{{"product", product},
                                    {"text", s.file},
                                    {"columns", {{"keyword", 0}, {"country", 1}, {"tags", 2}}},
                                    {"country", "us"}});
        if (!answer) {
            state.SkipWithError("import.run failed");
            break;
        }
        // Overwritten in each round, so the counter shows the last successful import, not a sum.
        added = (*answer)["added"].get<std::uint64_t>();
    }
    state.counters["added"] = static_cast<double>(added);
}
BENCHMARK(BM_import_run)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
