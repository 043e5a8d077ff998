// The engine API's read-heavy views over a large library, through `dispatch_call` as the shell
// and the AI tools call them (our goals):
// - `overview` with 5,000 tracked keywords and 90 days of checks: under 100 ms, for a window of
//   7 and of 90 days;
// - `discover` with 10,000 newest answers of the country, 500 of them tracked, 400 stored
//   suggestion lists and a popularity list: under 200 ms. The shared-pool look-ups are left out
//   (no online service): they run at the same time as each other and are bounded by their own
//   3-second limit, so they are not the operation's own cost.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "velmora/api/dispatch/dispatch.hpp"
#include "velmora/db/foundation/days.hpp"
#include "velmora/db/foundation/db.hpp"
#include "velmora/engine/host/engine.hpp"
#include "velmora/engine/host/open_engine.hpp"
#include "velmora/engine/library/overview.hpp"
#include "velmora/engine/platform/battery.hpp"
#include "velmora/stores/http/secret_store.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velmora;
using nlohmann::json;

struct BenchEngine {
    fs::path folder;
    std::shared_ptr<engine::Engine> engine;

    explicit BenchEngine(std::string_view name) {
        folder = fs::temp_directory_path() /
                 ("velmora-bench-api-" + std::string(name) + "-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        engine::EngineEnvironment env;
        env.secrets = std::make_shared<stores::MemorySecretStore>();
        env.battery = std::make_shared<engine::FixedBattery>(false);
        env.service_url = "https://service.invalid";
        auto opened = engine::open_engine(folder / "data", nullptr, nullptr, nullptr, env);
        if (opened)
            engine = *opened;
    }
    ~BenchEngine() {
        engine.reset();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }

    bool sql(const std::string& text) {
        return db::write_transaction(*engine->db,
                                     [&](db::Connection& w) { return w.execute(text); })
            .has_value();
    }

    // Product 1 with its App Store app (id 1, store id 1) in us, watched from the start, and
    // `rivals` competitors (apps 2.., store ids 2..).
    bool library(int rivals) {
        std::string text =
            "INSERT INTO apps (id,store,key,name,seen_at) VALUES (1,'ios','1','Mine',0);"
            "INSERT INTO products (id,kind,name,ios_app,position,created_at) VALUES "
            "(1,'app','Mine',1,1,0);"
            "INSERT INTO product_countries VALUES (1,'us',0);"
            "INSERT INTO watched VALUES (1,0);";
        for (int i = 2; i < 2 + rivals; ++i) {
            const auto id = std::to_string(i);
            text += "INSERT INTO apps (id,store,key,name,seen_at) VALUES (" + id + ",'ios','" + id +
                    "','Rival " + id +
                    "',0);"
                    "INSERT INTO rivals (id,product_id,name,ios_app,position,created_at) VALUES (" +
                    id + ",1,'Rival " + id + "'," + id + "," + id + ",0);";
        }
        return sql(text);
    }

    // `n` keywords "keyword {i}" with their us iPhone queries (ids 1..n); the first `tracked`
    // of them tracked by product 1.
    bool keywords(int n, int tracked) {
        return sql("WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM s WHERE i<" +
                   std::to_string(n) +
                   ") INSERT INTO keywords (id,text,norm) SELECT i,'keyword '||i,'keyword '||i "
                   "FROM s;"
                   "INSERT INTO queries (id,keyword_id,country,platform) SELECT id,id,'us',"
                   "'iphone' FROM keywords;"
                   "INSERT INTO tracked (product_id,query_id,added_at) SELECT 1,id,0 FROM queries "
                   "WHERE id<=" +
                   std::to_string(tracked) + ";");
    }
};

// 5,000 tracked keywords with 90 days of checks each, the app ranked every day with a place
// that moves, the competitor on every third day.
bool overview_library(BenchEngine& b) {
    if (!b.engine || !b.library(1) || !b.keywords(5'000, 5'000))
        return false;
    const auto today = db::day_of(db::now_secs(b.engine->db->clock()));
    return b.sql("WITH RECURSIVE d(day) AS (SELECT " + std::to_string(today - 89) +
                 " UNION ALL SELECT day+1 FROM d WHERE day<" + std::to_string(today) +
                 ") INSERT INTO checks (query_id,day,total,formula,top) SELECT q.id,d.day,200,1,"
                 "X'' FROM queries q, d;"
                 "INSERT INTO ranks (query_id,app_id,day,rank) SELECT query_id,1,day,"
                 "1+((query_id*7+day*3)%40) FROM checks;"
                 "INSERT INTO ranks (query_id,app_id,day,rank) SELECT query_id,2,day,"
                 "1+((query_id*5+day)%60) FROM checks WHERE day%3=0;");
}

void BM_overview(benchmark::State& state) {
    BenchEngine b("overview");
    if (!overview_library(b)) {
        state.SkipWithError("set-up failed");
        return;
    }
    const json args{{"days", state.range(0)}};
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto answer = api::dispatch_call(b.engine, "overview", args);
        if (!answer) {
            state.SkipWithError("overview failed");
            return;
        }
        state.PauseTiming();
        bytes = answer->dump().size();
        state.ResumeTiming();
        benchmark::DoNotOptimize(answer);
    }
    state.counters["answer_bytes"] = static_cast<double>(bytes);
    state.SetLabel("goal: under 100 ms");
}
BENCHMARK(BM_overview)->Arg(7)->Arg(90)->Unit(benchmark::kMillisecond);

// The same overview as the engine builds it, without its JSON form: where the time goes.
void BM_overview_record(benchmark::State& state) {
    BenchEngine b("overview-record");
    if (!overview_library(b)) {
        state.SkipWithError("set-up failed");
        return;
    }
    for (auto _ : state) {
        auto built = engine::build_overview(*b.engine, std::nullopt, state.range(0));
        if (!built) {
            state.SkipWithError("overview failed");
            return;
        }
        benchmark::DoNotOptimize(built);
    }
}
BENCHMARK(BM_overview_record)->Arg(7)->Arg(90)->Unit(benchmark::kMillisecond);

void BM_discover(benchmark::State& state) {
    BenchEngine b("discover");
    if (!b.engine || !b.library(5) || !b.keywords(10'000, 500)) {
        state.SkipWithError("set-up failed");
        return;
    }
    // Newest answers of 50 apps each (store ids as one-byte varints, ours and the competitors'
    // among them), every tenth with a difficulty; a covered popularity list for every keyword;
    // 400 fresh suggestion lists of tracked starts with ten texts each, half of them new.
    std::string apps;
    for (int i = 50; i >= 1; --i) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", i);
        apps += hex;
    }
    const auto now = std::to_string(db::now_secs(b.engine->db->clock()));
    std::string lists =
        "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM s WHERE i<400) "
        "INSERT INTO suggestions (country,start,at,list) SELECT 'us','keyword '||i," +
        now + ",'[";
    for (int j = 0; j < 10; ++j)
        lists += std::string(j ? "," : "") + "\"keyword '||(i+" + std::to_string(j * 1'000) +
                 ")||'" + (j % 2 ? " plus" : "") + "\"";
    lists += "]' FROM s;";
    if (!b.sql("INSERT INTO latest (query_id,at,total,apps,top,difficulty) SELECT id,0,50,X'" +
               apps +
               "','[]',CASE WHEN id%10=0 THEN id%100 END FROM queries;"
               "INSERT INTO popularity (country,norm,value) SELECT 'us',norm,1+id%70 FROM "
               "keywords;"
               "INSERT INTO popularity_weeks (country,week,source,covered,at) VALUES "
               "('us','2026-W01','apple-ads',1," +
               now + ");" + lists)) {
        state.SkipWithError("fill failed");
        return;
    }
    b.engine->service = nullptr;
    const json args{{"product", 1}, {"country", "us"}};
    std::size_t rows = 0;
    for (auto _ : state) {
        auto answer = api::dispatch_call(b.engine, "discover", args);
        if (!answer) {
            state.SkipWithError("discover failed");
            return;
        }
        rows = (*answer)["rows"].size();
        benchmark::DoNotOptimize(answer);
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.SetLabel("goal: under 200 ms");
}
BENCHMARK(BM_discover)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
