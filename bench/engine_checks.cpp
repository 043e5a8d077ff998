// The checks' own cost next to the stores' pacing: planning a large library, the rank alerts of
// one answer for a large library, and one alert delivery pass of 500 rows.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "velmora/core/clock.hpp"
#include "velmora/db/foundation/open.hpp"
#include "velmora/engine/checks/detectors.hpp"
#include "velmora/engine/checks/plan.hpp"
#include "velmora/engine/checks/send_alerts.hpp"
#include "velmora/engine/host/engine.hpp"

namespace {

using namespace velmora;

struct BenchDir {
    std::filesystem::path path;
    BenchDir() {
        path = std::filesystem::temp_directory_path() /
               ("velmora-bench-" + std::to_string(::getpid()) + "-" +
                std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        std::filesystem::create_directories(path);
    }
    ~BenchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

struct Library {
    BenchDir dir;
    core::ManualClock clock;
    std::shared_ptr<engine::Engine> engine = std::make_shared<engine::Engine>();

    // `products` app products, each tracking `queries` keywords in "us".
    Library(int products, int queries) {
        clock.set_now_secs(1'700'000'000);
        engine->db =
            db::open_db((dir.path / "velmora.db").string(), db::OpenOptions{&clock}).value();
        engine->clock = &clock;
        engine->settings = engine::default_settings();
        std::string sql = "BEGIN;";
        for (int p = 1; p <= products; ++p) {
            sql += fmt::format(
                "INSERT INTO apps (id,store,key,name,seen_at) VALUES ({0},'ios','{0}','App {0}',1);"
                "INSERT INTO products (id,kind,name,ios_app,position,created_at) VALUES "
                "({0},'app','Product {0}',{0},{0},1);"
                "INSERT INTO product_countries VALUES ({0},'us',0);",
                p);
        }
        for (int q = 1; q <= queries; ++q) {
            sql += fmt::format(
                "INSERT INTO keywords (id,text,norm) VALUES ({0},'word {0}','word {0}');"
                "INSERT INTO queries (id,keyword_id,country,platform) VALUES "
                "({0},{0},'us','iphone');",
                q);
            for (int p = 1; p <= products; ++p) {
                if ((q + p) % products == 0 || products == 1) {
                    sql += fmt::format(
                        "INSERT INTO tracked (product_id,query_id,added_at) VALUES ({},{},1);", p,
                        q);
                }
            }
        }
        sql += "COMMIT;";
        auto w = engine->db->lock_writer();
        (void)w->execute(sql);
    }
};

void BM_PlanRun(benchmark::State& state) {
    Library lib(50, 10'000);
    for (auto _ : state) {
        auto planned = engine::plan_run(*lib.engine, true, std::nullopt);
        if (!planned) {
            state.SkipWithError("plan failed");
            break;
        }
        state.PauseTiming();
        auto w = lib.engine->db->lock_writer();
        (void)w->execute("DELETE FROM jobs; DELETE FROM runs");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PlanRun)->Unit(benchmark::kMillisecond);

void BM_DetectRankAlerts(benchmark::State& state) {
    // 50 products x 500 queries: every product tracks query 1 and the answer moves every app.
    Library lib(50, 500);
    {
        auto w = lib.engine->db->lock_writer();
        (void)w->execute(
            "INSERT OR IGNORE INTO tracked (product_id,query_id,added_at) SELECT id,1,1 FROM "
            "products");
    }
    std::vector<db::RankChange> changes;
    for (int p = 1; p <= 50; ++p) {
        changes.push_back({p, db::RankState::ranked(20 + p, 200), db::RankState::ranked(p, 200)});
    }
    for (auto _ : state) {
        if (!engine::detect_rank_alerts(*lib.engine, 1, "word 1", "us", changes)) {
            state.SkipWithError("detector failed");
            break;
        }
    }
}
BENCHMARK(BM_DetectRankAlerts)->Unit(benchmark::kMillisecond);

void BM_SendAlerts500(benchmark::State& state) {
    Library lib(1, 1);
    for (auto _ : state) {
        state.PauseTiming();
        {
            std::string sql = "BEGIN;DELETE FROM alert_events;DELETE FROM outbox;";
            for (int i = 0; i < 500; ++i) {
                sql += fmt::format(
                    "INSERT INTO alert_events (key,at,rule,product_id,event,channels) VALUES "
                    "('k{0}',1700000000,'move',1,'{{\"type\":\"moved\",\"app\":\"A\",\"from\":{0},"
                    "\"to\":1}}','[\"computer\",\"email\",\"telegram\"]');",
                    i + 2);
            }
            sql += "COMMIT;";
            auto w = lib.engine->db->lock_writer();
            (void)w->execute(sql);
        }
        state.ResumeTiming();
        if (!engine::send_alerts(*lib.engine, false)) {
            state.SkipWithError("send failed");
            break;
        }
    }
}
BENCHMARK(BM_SendAlerts500)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
