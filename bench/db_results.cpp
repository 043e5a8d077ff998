// How long one App Store search answer takes to store: 200 apps, 100 watched apps, with the
// writer's statement cache warm.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "support/bench_db.hpp"
#include "velmora/core/app_info.hpp"
#include "velmora/core/time/clock.hpp"
#include "velmora/db/results/search_answers.hpp"

namespace {

using namespace velmora;

struct Setup {
    bench::BenchDb bench{"results"};
    db::Db& db = bench.db();
    std::int64_t query = 0;
    db::SearchAnswer answer;

    Setup() {
        auto w = db.lock_writer();
        (void)w->execute(
            "INSERT INTO keywords (id,text,norm) VALUES (1,'Photo Editor','photo editor');"
            "INSERT INTO queries (id,keyword_id,country,platform) VALUES (1,1,'us','iphone')");
        query = 1;
        for (int i = 0; i < 200; ++i) {
            core::AppInfo app;
            app.key = std::to_string(1'000'000'000 + i);
            app.name = i % 3 ? "Photo Editor " + std::to_string(i) : "Camera " + std::to_string(i);
            app.developer = "Developer " + std::to_string(i % 40);
            app.icon = "https://example.com/icon/" + std::to_string(i) + ".png";
            app.categories = {{"6008", "Photo & Video"}};
            app.ratings = 1000 + 37 * i;
            app.rating = 4.0 + (i % 10) / 10.0;
            answer.apps.push_back(app);
        }
        // 100 watched App Store apps: half of them in the answer.
        for (int i = 0; i < 100; ++i) {
            const auto key = std::to_string(1'000'000'000 + 2 * i);
            (void)w->run(
                "INSERT INTO apps (store,key,name,seen_at) VALUES ('ios',?1,'w',1) ON "
                "CONFLICT DO NOTHING",
                key);
            (void)w->run("INSERT INTO watched SELECT id,0 FROM apps WHERE store='ios' AND key=?1",
                         key);
        }
    }
};

void BM_store_search_answer(benchmark::State& state) {
    static Setup setup;
    std::int64_t at = 1'700'000'000;
    for (auto _ : state) {
        // A new time each round: every round adds a result list, as real checks do; the day
        // changes every 24 rounds so that checks and ranks are both replaced and added.
        setup.answer.at = at;
        at += 3600;
        auto changes = db::store_search_answer(setup.db, setup.query, setup.answer);
        if (!changes) {
            state.SkipWithError("store_search_answer failed");
            break;
        }
        benchmark::DoNotOptimize(changes->size());
    }
}
BENCHMARK(BM_store_search_answer)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.2);

}  // namespace

BENCHMARK_MAIN();
