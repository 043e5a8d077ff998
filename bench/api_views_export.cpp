// The engine API's whole-data operations, through `dispatch_call` (our goals):
// - `export.history` of 1,000,000 checks (5,000 tracked keywords x 200 days): under 3 s, with a
//   peak memory under three times the answer's size (the rise of the peak resident size over
//   the resident size before the call, next to the size of the CSV text);
// - `backup.now` on a 500 MB database while the writer keeps committing small changes: how long
//   the copy takes and the writer's longest stall meanwhile.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "support/bench_engine.hpp"
#include "support/library_rows.hpp"
#include "support/sql_floor.hpp"
#include "support/writer_load.hpp"
#include "velmora/api/dispatch/dispatch.hpp"
#include "velmora/db/foundation/days.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velmora;
using nlohmann::json;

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
    velmora::testing::TempDir dir;
    auto e = bench::open_bench_engine(dir / "data");
    if (!e) {
        state.SkipWithError("open failed");
        return;
    }
    // 5,000 tracked keywords, half in us and half in de, with 200 days of checks (a difficulty
    // each) and the app ranked on three days in four.
    const auto today = db::day_of(db::now_secs(e->db->clock()));
    if (!bench::fill_then_derive(
            *e->db,
            bench::library_sql(0) +
                bench::keywords_sql(5'000, 5'000, "CASE WHEN id%2 THEN 'us' ELSE 'de' END") +
                bench::days_sql(today - 199, today) +
                "INSERT INTO checks (query_id,day,total,difficulty,formula,top) SELECT "
                "q.id,d.day,200,(q.id+d.day)%100,1,X'' FROM queries q, d;"
                "INSERT INTO ranks (query_id,app_id,day,rank) SELECT query_id,1,day,"
                "1+((query_id*7+day*3)%40) FROM checks WHERE (query_id+day)%4<>0;")) {
        state.SkipWithError("fill failed");
        return;
    }
    const json args = json::object();
    double answer_bytes = 0;
    double peak_rise = 0;
    bool failed = false;
    // The floor: every line's row stepped in the order the rows lie, unsorted.
    bench::run_beside_floor(
        state,
        [&] {
            const double before = status_bytes("VmRSS");
            reset_peak();
            auto answer = api::dispatch_call(e, "export.history", args);
            peak_rise = std::max(peak_rise, status_bytes("VmHWM") - before);
            if (!answer) {
                failed = true;
                return;
            }
            answer_bytes =
                static_cast<double>((*answer)["text"].get_ref<const std::string&>().size());
            benchmark::DoNotOptimize(answer);
        },
        [&] {
            bench::step_all(
                *e->db,
                "SELECT p.name,k.text,q.country,q.platform,x.day,x.total,x.difficulty,r.rank,"
                "w.since FROM tracked t JOIN products p ON p.id=t.product_id JOIN queries q ON "
                "q.id=t.query_id JOIN keywords k ON k.id=q.keyword_id JOIN checks x ON "
                "x.query_id=q.id LEFT JOIN watched w ON w.app_id=p.ios_app LEFT JOIN ranks r ON "
                "r.query_id=q.id AND r.app_id=p.ios_app AND r.day=x.day");
        });
    if (failed)
        state.SkipWithError("export failed");
    state.counters["answer_mb"] = answer_bytes / 1e6;
    state.counters["peak_rise_mb"] = peak_rise / 1e6;
    state.counters["peak_per_answer"] = answer_bytes > 0 ? peak_rise / answer_bytes : 0;
    state.SetLabel("goal: under 3 s, peak_per_answer under 3");
}
BENCHMARK(BM_export_history)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

void BM_backup_now(benchmark::State& state) {
    velmora::testing::TempDir dir;
    auto e = bench::open_filled_engine(dir / "data", 500);
    if (!e) {
        state.SkipWithError("set-up failed");
        return;
    }
    const auto writer = bench::run_beside_writer(state, *e->db, "backup", [&] {
        return api::dispatch_call(e, "backup.now", json::object()).has_value();
    });
    state.counters["longest_writer_stall_ms"] = writer.longest_ms;
}
// One round: the backup is named by the second it is made in.
BENCHMARK(BM_backup_now)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
