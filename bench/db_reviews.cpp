// Review lists over 200,000 stored reviews of one app, with and without a text filter, and the
// re-tagging of all of them when an own topic is saved (the whole save holds the writer).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <memory>
#include <string>

#include "support/bench_db.hpp"
#include "support/sql_floor.hpp"
#include "velmora/db/reviews/own_topics.hpp"
#include "velmora/db/reviews/review_queries.hpp"

namespace {

using namespace velmora;

// Times listing reviews and saving a topic against one large set of reviews that is filled once
// and shared by both benchmarks. The texts follow a fixed pattern, so how many reviews each filter
// matches is known in advance. The list runs beside a bare grouped statement that gets the same
// filter, written by hand as a full-text match. Topics saved by one benchmark stay in the shared
// database.
constexpr int kReviews = 200'000;

struct Setup {
    bench::BenchDb bench{"reviews"};
    // Must stay below `bench`: members are initialised in order of declaration, and this refers
    // into it.
    db::Db& db = bench.db();
    std::int64_t app = 0;

    Setup() {
        auto w = db.lock_writer();
        (void)w->execute("INSERT INTO apps (id,store,key,name,seen_at) VALUES (1,'ios','1','A',1)");
        app = 1;
        const char* words[] = {"great", "app", "crashes", "login", "sync",   "widget",  "love",
                               "slow",  "ads", "price",   "café",  "update", "support", "dark"};
        (void)w->execute("BEGIN");
        for (int i = 0; i < kReviews; ++i) {
            std::string body;
            for (int k = 0; k < 12; ++k) {
                // i*7 modulo 14 is 0 or 7, so just two bodies exist. Even reviews hold great,
                // love, ads and café; odd ones hold slow, dark, app and login. So "app" matches
                // half and "crashes" none, which the filters below rely on.
                body += words[(i * 7 + k * 5 + k * k) % std::size(words)];
                body += ' ';
            }
            (void)w->run(
                "INSERT INTO reviews (app_id,country,key,stars,title,body,version,at,lang,seen_at) "
                "VALUES (1,?1,?2,?3,?4,?5,?6,?7,'en',1)",
                i % 3 ? "us" : "gb", std::to_string(i), 1 + i % 5, fmt::format("Title {}", i % 100),
                body, fmt::format("1.{}", i % 30), 1'600'000'000 + i * 60);
            // Review i has id i+1, as the ids of a new table count up from 1. A quarter of the
            // reviews, 50,000, start with a topic.
            if (i % 4 == 0) {
                (void)w->run("INSERT INTO review_topics VALUES (?1,'crashes_and_bugs')",
                             static_cast<std::int64_t>(i + 1));
            }
        }
        (void)w->execute("COMMIT");
        (void)w->execute("PRAGMA wal_checkpoint(TRUNCATE)");
    }
};

Setup& setup() {
    // The library may call a benchmark function several times; the static keeps the fill to one.
    static Setup s;
    return s;
}

void BM_list_reviews(benchmark::State& state) {
    auto& s = setup();
    db::ReviewFilter filter;
    // 1: a text that no review holds; 2: a word that half of the reviews hold.
    if (state.range(0) == 1) {
        filter.text = "crashes login";
    } else if (state.range(0) == 2) {
        filter.text = "app";
    }
    // The floor: the figures' grouped pass over the matching reviews, what the list stepped
    // before the figures were kept.
    const std::string match = state.range(0) == 1   ? "\"crashes\"* \"login\"*"
                              : state.range(0) == 2 ? "\"app\"*"
                                                    : "";
    // In the floor's text statement, the plus before `r.app_id` keeps SQLite from using an index
    // on that column, so it starts from the ids the text search finds.
    bench::run_beside_floor(
        state,
        [&] {
            auto page = db::list_reviews(s.db, s.app, filter);
            if (!page)
                std::abort();
            benchmark::DoNotOptimize(page->total);
        },
        [&] {
            if (match.empty())
                bench::step_all(s.db,
                                "SELECT r.version,r.stars,count(*),max(r.at),min(r.at) FROM "
                                "reviews r WHERE r.app_id=?1 GROUP BY 1,2",
                                s.app);
            else
                bench::step_all(s.db,
                                "SELECT r.version,r.stars,count(*),max(r.at),min(r.at) FROM "
                                "reviews r WHERE +r.app_id=?1 AND r.id IN (SELECT rowid FROM "
                                "review_text WHERE review_text MATCH ?2) GROUP BY 1,2",
                                s.app, match);
        });
}
BENCHMARK(BM_list_reviews)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->ArgName("text")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_save_own_topic(benchmark::State& state) {
    auto& s = setup();
    for (auto _ : state) {
        // Of these three words only "slow" occurs in the filled texts, in the 100,000 odd reviews.
        auto id = db::save_own_topic(s.db, "Stability", "crash, freeze, slow");
        if (!id) {
            state.SkipWithError("save_own_topic failed");
            break;
        }
        benchmark::DoNotOptimize(*id);
    }
}
BENCHMARK(BM_save_own_topic)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
