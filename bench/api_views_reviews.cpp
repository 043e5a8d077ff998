// One page of an app's reviews through the engine API over 200,000 reviews stored as a check
// stores them (sorted into topics), with and without a text filter, and the same page's figures
// and topic counts, which cover every matching review. Each is printed beside its floor: the bare
// SQL of the rows it reads (the kept figures and the page; with a text, the matching reviews'
// columns and every tag), run in pairs with it so that both meet the same load.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/bench_engine.hpp"
#include "support/paired_floor.hpp"
#include "support/sql_floor.hpp"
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
    std::string match;
    if (state.range(0) == 1) {
        filter["text"] = "app";
        match = "\"app\"*";
    } else if (state.range(0) == 2) {
        filter["text"] = "crashes login";
        match = "\"crashes\"* \"login\"*";
    }
    std::int64_t total = 0;
    bool failed = false;
    bench::run_paired_with_floor(
        state,
        [&] {
            auto page = api::dispatch_call(s.engine, "app.reviews",
                                           json{{"app", s.app}, {"filter", filter}});
            if (!page) {
                failed = true;
                return;
            }
            total = (*page)["total"].get<std::int64_t>();
            benchmark::DoNotOptimize(page);
        },
        [&] {
            auto& db = *s.engine->db;
            if (match.empty()) {
                bench::step_all(db, "SELECT * FROM review_figures WHERE app_id=?1", s.app);
                bench::step_all(db, "SELECT * FROM review_topic_figures WHERE app_id=?1", s.app);
                bench::step_all(
                    db, "SELECT * FROM reviews WHERE app_id=?1 ORDER BY at DESC LIMIT 50", s.app);
                return;
            }
            bench::step_all(db,
                            "SELECT r.version,r.stars,r.at FROM review_text x CROSS JOIN reviews r "
                            "ON r.id=x.rowid WHERE +r.app_id=?1 AND x.review_text MATCH ?2",
                            s.app, match);
            bench::step_all(db, "SELECT review_id,topic FROM review_topics");
        });
    if (failed)
        state.SkipWithError("app.reviews failed");
    state.counters["matching"] = static_cast<double>(total);
    state.SetLabel(state.range(0) == 1 ? "goal: under 100 ms, within 1.3 times the floor"
                                       : "goal: under 30 ms");
}
// Two seconds of pairs, so that a busy machine still gives a median of several.
BENCHMARK(BM_app_reviews)
    ->DenseRange(0, 2)
    ->ArgName("text")
    ->UseManualTime()
    ->MinTime(2)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
