// One page of an app's reviews through the engine API over 200,000 reviews stored as a check
// stores them (sorted into topics), with and without a text filter, and the same page's figures
// and topic counts, which cover every matching review. Each is printed beside its floor: the bare
// SQL of the rows it reads (the kept figures and the page; with a text, the matching reviews'
// columns and every tag), run in pairs with it so that both meet the same load.
//
// The common word over 100,000, 200,000 and 400,000 reviews: from 100,000 to 200,000 the read
// and its floor both cost about 2.5 times more, and from 200,000 to 400,000 2 times. The step is
// the readers' page cache (16 MB a connection): up to about 100,000 reviews the app's reviews
// and their text index stay in it, and past it every call reads their pages again from the file
// (the profile at 200,000: pread and its copies 11 % of the time, none at 100,000); from there
// the cost grows with the matches, and the read stays at 1.2 to 1.25 times its floor, which
// reads the same pages. A cache of 1 GB gives 2 times per doubling from 100,000 on, and mapping
// the file 2.1 and 1.8; neither is taken, as both would grow the app's memory with the file.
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

constexpr int kBatch = 10'000;

struct Setup {
    velmora::testing::TempDir dir;
    std::shared_ptr<engine::Engine> engine = bench::open_bench_engine(dir / "data");
    std::int64_t app = 0;

    explicit Setup(int reviews) {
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
        for (int start = 0; start < reviews; start += kBatch) {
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

// The app of `reviews` reviews; one set-up is kept at a time.
Setup& setup(int reviews) {
    static std::unique_ptr<Setup> s;
    static int made = 0;
    if (!s || made != reviews) {
        s.reset();
        s = std::make_unique<Setup>(reviews);
        made = reviews;
    }
    return *s;
}

void BM_app_reviews(benchmark::State& state) {
    auto& s = setup(static_cast<int>(state.range(1)));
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
// Two seconds of pairs, so that a busy machine still gives a median of several. The common word
// is also timed over 100,000 and 400,000 reviews, where it should cost in proportion.
BENCHMARK(BM_app_reviews)
    ->ArgsProduct({{0, 1, 2}, {200'000}})
    ->Args({1, 100'000})
    ->Args({1, 400'000})
    ->ArgNames({"text", "reviews"})
    ->UseManualTime()
    ->MinTime(2)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
