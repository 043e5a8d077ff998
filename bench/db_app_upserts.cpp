// The 200 app writes of one stored search answer, every app already stored with the same record
// (the first 50 answer their ids for the kept top list, the rest are only written), beside the
// bare SQL floor of the same rows: one transaction that rewrites each row's seen time
// by its id. A third figure times reading the 200 stored records by store and key, what a
// comparison before each write would add.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "support/bench_db.hpp"
#include "support/sql_floor.hpp"
#include "velmora/core/app_info.hpp"
#include "velmora/db/library/store_apps.hpp"

namespace {

using namespace velmora;

struct Setup {
    bench::BenchDb bench{"app-upserts"};
    db::Db& db = bench.db();
    std::vector<core::AppInfo> apps;
    std::vector<std::int64_t> ids;
    std::int64_t at = 1'700'000'000;

    Setup() {
        for (int i = 0; i < 200; ++i) {
            core::AppInfo app;
            app.key = std::to_string(1'000'000'000 + i);
            app.name = "Photo Editor " + std::to_string(i);
            app.developer = "Developer " + std::to_string(i % 40);
            app.developer_id = std::to_string(500'000 + i % 40);
            app.icon = "https://example.com/icon/" + std::to_string(i) + ".png";
            app.categories = {{"6008", "Photo & Video"}};
            apps.push_back(app);
        }
        // Other apps around them, as a library that has seen many answers holds.
        bench.exec(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<50000) "
            "INSERT INTO apps (store,key,name,developer,icon,category,seen_at) SELECT 'ios',"
            "CAST(2000000000+i AS TEXT),'Other '||i,'Dev','https://example.com/o.png',"
            "'Games',1 FROM n");
        bench.write([&](db::WriteTx& w) -> db::DbResult<void> {
            for (const auto& app : apps)
                ids.push_back(TRY(db::upsert_app(w, app, at)));
            return {};
        });
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

void BM_UpsertAnswerApps(benchmark::State& state) {
    auto& s = setup();
    bench::run_beside_floor(
        state,
        [&] {
            ++s.at;
            s.bench.write([&](db::WriteTx& w) -> db::DbResult<void> {
                const std::span<const core::AppInfo> apps(s.apps);
                benchmark::DoNotOptimize(TRY(db::upsert_apps(w, apps.first(50), s.at)));
                return db::write_apps(w, apps.subspan(50), s.at);
            });
        },
        [&] {
            ++s.at;
            s.bench.write([&](db::WriteTx& w) -> db::DbResult<void> {
                for (const auto id : s.ids)
                    TRY(w.run("UPDATE apps SET seen_at=?1 WHERE id=?2", s.at, id));
                return {};
            });
        });
}
BENCHMARK(BM_UpsertAnswerApps)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_ReadAnswerAppsByKey(benchmark::State& state) {
    auto& s = setup();
    for (auto _ : state) {
        s.bench.write([&](db::WriteTx& w) -> db::DbResult<void> {
            for (const auto& app : s.apps)
                benchmark::DoNotOptimize(TRY(w.query_one<std::string>(
                    "SELECT name FROM apps WHERE store=?1 AND key=?2", "ios", app.key)));
            return {};
        });
    }
}
BENCHMARK(BM_ReadAnswerAppsByKey)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
