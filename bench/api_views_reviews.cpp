// One page of an app's reviews through the engine API over 200,000 stored reviews, with and
// without a text filter (goal: under 30 ms each), and the same page's figures, which cover
// every matching review.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/bench_engine.hpp"
#include "velmora/api/dispatch/dispatch.hpp"
#include "velmora/core/app_info.hpp"
#include "velmora/db/library/store_apps.hpp"
#include "velmora/db/reviews/reviews.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace {

using namespace velmora;
using nlohmann::json;

constexpr int kReviews = 200'000;
constexpr int kBatch = 10'000;

struct Setup {
    velmora::testing::TempDir dir;
    std::shared_ptr<engine::Engine> engine = bench::open_bench_engine(dir / "data");
    std::int64_t app = 0;

    Setup() {
        if (!engine)
            std::abort();
        core::AppInfo info;
        info.store = core::Store::ios;
        info.key = "1";
        info.name = "Bench App";
        info.developer = "Maker";
        app = db::save_found_apps(*engine->db, {info}).value().front().id;

        const char* words[] = {"great", "app", "crashes", "login", "sync",   "widget",  "love",
                               "slow",  "ads", "price",   "café",  "update", "support", "dark"};
        for (int start = 0; start < kReviews; start += kBatch) {
            std::vector<core::StoreReview> batch;
            for (int i = start; i < start + kBatch; ++i) {
                core::StoreReview review;
                review.key = std::to_string(i);
                review.stars = static_cast<std::uint8_t>(1 + i % 5);
                review.title = fmt::format("Title {}", i % 100);
                for (int k = 0; k < 12; ++k) {
                    review.body += words[(i * 7 + k * 5 + k * k) % std::size(words)];
                    review.body += ' ';
                }
                review.version = fmt::format("1.{}", i % 30);
                review.time =
                    fmt::format("2026-{:02}-{:02}T10:00:00Z", 1 + (i / 28) % 12, 1 + i % 28);
                batch.push_back(std::move(review));
            }
            (void)db::store_reviews(*engine->db, app, core::CountryCode("us"), batch).value();
        }
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

void BM_app_reviews(benchmark::State& state) {
    auto& s = setup();
    json filter = json::object();
    // 1: a word that half of the reviews hold; 2: two words that no review holds together.
    if (state.range(0) == 1)
        filter["text"] = "app";
    else if (state.range(0) == 2)
        filter["text"] = "crashes login";
    std::int64_t total = 0;
    for (auto _ : state) {
        auto page =
            api::dispatch_call(s.engine, "app.reviews", json{{"app", s.app}, {"filter", filter}});
        if (!page) {
            state.SkipWithError("app.reviews failed");
            break;
        }
        total = (*page)["total"].get<std::int64_t>();
        benchmark::DoNotOptimize(page);
    }
    state.counters["matching"] = static_cast<double>(total);
}
BENCHMARK(BM_app_reviews)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
