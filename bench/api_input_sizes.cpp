// Costs that must grow with the size of what is asked, not its square: the reader of JSON from
// outside on arrays of empty objects of 25,000 to 200,000 (beside the library's own parser of the
// same text, which has no nesting limit: the floor), `settings.set` with as many alert rules read
// from its message text (cost per rule flat across the sizes), and the undo of `keywords.delete`
// of 1,000 and 8,000 tracked keywords beside tracking the same keywords afresh, which puts the
// same rows back (goal: about what that tracking costs).
#include <benchmark/benchmark.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/bench_engine.hpp"
#include "support/sql_floor.hpp"
#include "velmora/api/dispatch/dispatch.hpp"
#include "velmora/core/json/strict_json_value.hpp"
#include "velmora/core/stores/country_code.hpp"
#include "velmora/db/keywords/tracked.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace {

using namespace velmora;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// "[{},{},...]" with n objects.
std::string empty_objects(std::size_t n) {
    std::string text = "[";
    text.reserve(3 * n + 2);
    for (std::size_t i = 0; i < n; ++i)
        text += i ? ",{}" : "{}";
    text += "]";
    return text;
}

void BM_JsonReader(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::string text = empty_objects(n);
    bench::run_beside_floor(
        state,
        [&] {
            auto value = core::parse_json_value(text);
            if (!value)
                state.SkipWithError("not read");
            benchmark::DoNotOptimize(value);
        },
        [&] {
            auto value = json::parse(text);
            benchmark::DoNotOptimize(value);
        });
}
BENCHMARK(BM_JsonReader)
    ->Arg(25'000)
    ->Arg(50'000)
    ->Arg(100'000)
    ->Arg(200'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The message text of `settings.set` with n alert rules, as a caller sends it, read and
// dispatched.
void BM_SettingsSetWithManyRules(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    velmora::testing::TempDir dir;
    auto engine = bench::open_bench_engine(dir / "data");
    if (!engine) {
        state.SkipWithError("open failed");
        return;
    }
    std::string text = R"({"alerts":{"rules":{)";
    for (int i = 0; i < n; ++i) {
        text += i ? ",\"rule " : "\"rule ";
        text += std::to_string(i);
        text += R"(":{"value":5,"computer":true,"email":false,"telegram":false})";
    }
    text += "}}}";
    const auto start = Clock::now();
    for (auto _ : state) {
        auto args = core::parse_json_value(text);
        if (!args) {
            state.SkipWithError("not read");
            break;
        }
        auto answer = api::dispatch_call(engine, "settings.set", std::move(*args));
        benchmark::DoNotOptimize(answer);
    }
    if (state.iterations() > 0)
        state.counters["per_rule_us"] =
            std::chrono::duration<double, std::micro>(Clock::now() - start).count() /
            static_cast<double>(state.iterations()) / n;
    state.counters["text_mb"] = static_cast<double>(text.size()) / (1 << 20);
}
BENCHMARK(BM_SettingsSetWithManyRules)
    ->Arg(25'000)
    ->Arg(50'000)
    ->Arg(100'000)
    ->Arg(200'000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// `keywords.delete` of n tracked keywords of one app and then the `undo` of its entry, each
// timed; the undo's time is the figure and its floor is "track_ms", the tracking of the same
// keywords anew, which puts the same rows in (and fires the same triggers of the derived tables)
// as the undo does: "undo_vs_track" is the ratio. The delete's own time is printed beside them
// ("delete_ms"); it removes the rows, a different write, and is no floor of the undo.
void BM_UndoBesideItsDelete(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    velmora::testing::TempDir dir;
    auto engine = bench::open_bench_engine(dir / "data");
    if (!engine) {
        state.SkipWithError("open failed");
        return;
    }
    auto product = api::dispatch_call(
        engine, "product.add", {{"name", "App"}, {"kind", "unreleased"}, {"countries", {"us"}}});
    if (!product) {
        state.SkipWithError("no product");
        return;
    }
    const auto product_id = (*product)["id"].get<std::int64_t>();
    std::vector<std::string> texts;
    for (int k = 0; k < n; ++k)
        texts.push_back("keyword " + std::to_string(k));
    const std::vector<core::CountryCode> countries{"us"};
    double track_s = 0;
    double delete_s = 0;
    double undo_s = 0;
    for (auto _ : state) {
        const auto tracking = Clock::now();
        auto tracked = db::track_keywords(*engine->db, product_id, texts, countries,
                                          core::Platform::iphone, "you");
        track_s += std::chrono::duration<double>(Clock::now() - tracking).count();
        if (!tracked || tracked->tracked.size() != texts.size()) {
            state.SkipWithError("not tracked");
            break;
        }
        const auto deleting = Clock::now();
        auto deleted = api::dispatch_call(engine, "keywords.delete", {{"ids", tracked->tracked}});
        const auto undoing = Clock::now();
        if (!deleted) {
            state.SkipWithError("not deleted");
            break;
        }
        auto undone = api::dispatch_call(engine, "undo", {{"id", (*deleted)["undo"]}});
        const auto done = Clock::now();
        if (!undone) {
            state.SkipWithError("not undone");
            break;
        }
        delete_s += std::chrono::duration<double>(undoing - deleting).count();
        undo_s += std::chrono::duration<double>(done - undoing).count();
        state.SetIterationTime(std::chrono::duration<double>(done - undoing).count());
        // Untracked again for the next round (that delete's own entry is never applied).
        (void)api::dispatch_call(engine, "keywords.delete", {{"ids", tracked->tracked}});
    }
    const auto runs = static_cast<double>(state.iterations());
    if (runs > 0 && delete_s > 0) {
        state.counters["track_ms"] = track_s / runs * 1000;
        state.counters["delete_ms"] = delete_s / runs * 1000;
        state.counters["undo_ms"] = undo_s / runs * 1000;
        state.counters["undo_vs_track"] = track_s > 0 ? undo_s / track_s : 0;
    }
    state.SetLabel("goal: undo_vs_track about 1");
}
BENCHMARK(BM_UndoBesideItsDelete)
    ->Arg(1'000)
    ->Arg(8'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
