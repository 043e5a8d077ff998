// The library, competitor and export paths at the sizes a heavy user reaches:
// - load_library with 300 products, 1,500 competitors and 20,000 tracked rows;
// - the back-fill of a newly watched app over 5,000 searches x 365 days of checks (the time the
//   writer is held);
// - keyword_moves over 5,000 tracked keywords;
// - export_history_csv of 1,000,000 checks (time, and the peak memory after a first and a second
//   export).
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/bench_db.hpp"
#include "support/library_rows.hpp"
#include "support/sql_floor.hpp"
#include "velmora/db/foundation/days.hpp"
#include "velmora/db/library/competitors.hpp"
#include "velmora/db/library/csv_exports.hpp"
#include "velmora/db/library/keyword_moves.hpp"
#include "velmora/db/library/library.hpp"
#include "velmora/db/results/id_list.hpp"

namespace {

using namespace velmora;

using bench::counting;

// Seeds one database per benchmark with bulk SQL that computes ids from a row number, so related
// rows line up without lookups, then times library calls on it. Loading the library runs beside
// its bare statements, the back-fill is timed by hand around a single transaction, and the other
// two use the benchmark's own timer. Dates count back from the day the database's clock gives. The
// memory figure is the highest resident size the process has reached, in KiB on Linux; it never
// falls, so the export run samples it twice and compares.
long peak_kib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

void BM_LoadLibrary(benchmark::State& state) {
    bench::BenchDb t("products-library");
    // Product i owns apps 2i-1 (odd, 'ios') and 2i (even, 'play'), so 300 products use apps 1 to
    // 600 and the competitors start at 601. Competitor i belongs to product (i-1)/5+1: 1 to 5 go
    // to product 1, and 1500 goes to product 300. Query i takes keyword (i-1)%4000+1, and each
    // block of 4,000 has its own country: query 4001 is keyword 1 in 'de'. Changing one count
    // means checking the others that are derived from it. The single transaction spares a commit
    // per statement.
    t.exec("BEGIN;" + counting(2200) +
           "INSERT INTO apps (id,store,key,name,developer,icon,category,seen_at) SELECT i, CASE "
           "WHEN i%2 THEN 'ios' "
           "ELSE 'play' END, 'key'||i, 'App '||i, 'Dev '||(i%50), 'https://x/'||i||'.png', "
           "'Games', 1 FROM n;" +
           counting(300) +
           "INSERT INTO products (id,kind,name,ios_app,play_app,position,created_at) SELECT "
           "i,'app','Product '||i,"
           "2*i-1,2*i,i,1 FROM n;" +
           counting(300) +
           "INSERT INTO product_countries SELECT p.i, c.code, c.k FROM n p, "
           "(SELECT 'us' code,0 k UNION ALL SELECT 'de',1 UNION ALL SELECT 'fr',2) c;" +
           counting(1500) +
           "INSERT INTO rivals (product_id,name,ios_app,play_app,position,created_at) SELECT "
           "(i-1)/5+1,'Rival '||i,"
           "600+i,CASE WHEN i%3=0 THEN 601+i ELSE NULL END,i,1 FROM n;" +
           counting(4000) +
           "INSERT INTO keywords (id,text,norm) SELECT i,'keyword '||i,'keyword '||i FROM n;" +
           counting(20000) +
           "INSERT INTO queries (id,keyword_id,country,platform) SELECT i,(i-1)%4000+1,"
           "CASE (i-1)/4000 WHEN 0 THEN 'us' WHEN 1 THEN 'de' WHEN 2 THEN 'fr' WHEN 3 THEN 'gb' "
           "ELSE 'it' END,"
           "'iphone' FROM n;" +
           counting(20000) +
           "INSERT INTO tracked (product_id,query_id,added_at) SELECT i%300+1,i,1 FROM n;COMMIT;");
    // The floor: the statements `load_library` runs, stepped bare (the folders, the competitors
    // with their two apps, the products' countries and kept figures, the products with their
    // two apps).
    bench::run_beside_floor(
        state,
        [&] {
            // A failed or short load would give a flattering time, so the program stops instead of
            // reporting it. The 300 must match the products seeded above.
            auto lib = db::load_library(t.db());
            if (!lib || lib->products.size() != 300)
                std::abort();
            benchmark::DoNotOptimize(lib);
        },
        [&] {
            // The same seven columns under two aliases, because competitors and products each join
            // `apps` twice, once per store.
            constexpr std::string_view a =
                "a.id,a.store,a.key,a.name,a.developer,a.icon,a.category";
            constexpr std::string_view b =
                "b.id,b.store,b.key,b.name,b.developer,b.icon,b.category";
            // Left empty on purpose: bound to ?1 it makes `?1 IS NULL` true, so the statements
            // below return the rows of all products.
            const std::optional<std::int64_t> all;
            bench::step_all(t.db(), "SELECT id,name FROM folders ORDER BY position,id");
            // The left joins keep competitors that lack an app. Two of three have no `play_app`,
            // and their seven `b` columns come back null.
            bench::step_all(t.db(),
                            fmt::format("SELECT r.id,r.product_id,r.name,{},{} FROM rivals r LEFT "
                                        "JOIN apps a ON a.id=r.ios_app LEFT JOIN apps b ON "
                                        "b.id=r.play_app WHERE ?1 IS NULL OR r.product_id=?1 "
                                        "ORDER BY r.position,r.id",
                                        a, b),
                            all);
            bench::step_all(
                t.db(),
                "SELECT product_id,country FROM product_countries ORDER BY position,country");
            bench::step_all(t.db(),
                            "SELECT product_id,keywords,iphone,ipad,mac FROM product_figures WHERE "
                            "?1 IS NULL OR product_id=?1",
                            all);
            bench::step_all(t.db(),
                            fmt::format("SELECT p.id,p.kind,p.name,p.tagline,p.note,p.folder_id,"
                                        "p.paused,p.colour,p.created_at,0,{},{} FROM products p "
                                        "LEFT JOIN apps a ON a.id=p.ios_app LEFT JOIN apps b ON "
                                        "b.id=p.play_app WHERE ?1 IS NULL OR p.id=?1 ORDER BY "
                                        "p.position,p.id",
                                        a, b),
                            all);
        });
}
BENCHMARK(BM_LoadLibrary)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_WatchAppBackfill(benchmark::State& state) {
    bench::BenchDb t("products-backfill");
    const std::int64_t today = db::day_of(db::now_secs(t.db().clock()));
    t.exec("BEGIN;" + counting(5000) +
           "INSERT INTO keywords (id,text,norm) SELECT i,'k'||i,'k'||i FROM n;" + counting(5000) +
           "INSERT INTO queries (id,keyword_id,country,platform) SELECT i,i,'us','iphone' FROM n;" +
           "COMMIT;");
    {
        // Ten first places per day; the watched apps' keys 500000+ turn up in every seventh list.
        std::vector<std::uint64_t> plain, with;
        for (std::uint64_t i = 0; i < 10; ++i)
            plain.push_back(1'000'000'000 + i);
        with = plain;
        // The writer stays locked for this whole block, and the block has to end before the loop
        // below, which locks the writer again. One transaction around the 1,825,000 checks avoids
        // a commit for each.
        auto w = t.db().lock_writer();
        (void)w->execute("BEGIN");
        for (int q = 1; q <= 5000; ++q) {
            for (int d = 0; d < 365; ++d) {
                // Place four gets one of 16 keys by day, and the list is used when q + d divides
                // by 7. For query 1, day offset 6 stores key 500006 and offset 13 stores 500013.
                // As 16 and 7 share no factor, a key comes back every 112 days, so each watched
                // app is found on 3 or 4 days of every query.
                with[3] = 500'000 + static_cast<std::uint64_t>(d % 16);
                const db::IdList top = db::encode_app_ids((q + d) % 7 ? plain : with);
                (void)w->run(
                    "INSERT INTO checks (query_id,day,total,formula,top) VALUES (?1,?2,200,1,?3)",
                    q, today - d, top);
            }
            // `with` still holds the key of the last day offset: 364 % 16 = 12, so the latest
            // lists all contain 500012.
            const db::IdList apps = db::encode_app_ids(with);
            (void)w->run(
                "INSERT INTO latest (query_id,at,total,apps,top) VALUES (?1,?2,200,?3,'[]')", q,
                db::now_secs(t.db().clock()), apps);
        }
        (void)w->execute("COMMIT");
    }
    int next = 0;
    for (auto _ : state) {
        const std::string key = std::to_string(500'000 + next % 16);
        // The update that changes nothing is there for RETURNING: with DO NOTHING an app that
        // already exists would give back no row and so no id. The lambda also ends the writer lock
        // before `t.exec` needs the writer.
        const std::int64_t app = [&] {
            auto w = t.db().lock_writer();
            return w
                ->query_one<std::int64_t>(
                    "INSERT INTO apps (store,key,name,seen_at) VALUES ('ios',?1,'Watched',1) ON "
                    "CONFLICT DO "
                    "UPDATE SET name=name RETURNING id",
                    key)
                .value();
        }();
        // Removes what an earlier watch of this app may have left, so the call below finds it
        // unwatched and without ranks. This comes before `start` and is not measured.
        t.exec("DELETE FROM watched WHERE app_id=" + std::to_string(app) +
               "; DELETE FROM ranks WHERE app_id=" + std::to_string(app));
        ++next;
        // The measured span is the whole `write_transaction` call, from entry to return, and not
        // just the work in the lambda.
        const auto start = std::chrono::steady_clock::now();
        auto r = db::write_transaction(t.db(), [&](db::WriteTx& w) {
            return db::watch_app(w, app, db::now_secs(t.db().clock()));
        });
        const auto held = std::chrono::steady_clock::now() - start;
        if (!r)
            state.SkipWithError("watch_app failed");
        state.SetIterationTime(std::chrono::duration<double>(held).count());
    }
    state.counters["checks"] = 5000.0 * 365;
}
// Four rounds use keys 500000 to 500003, so no app is watched twice in a run. From the 17th round
// on the keys would repeat.
BENCHMARK(BM_WatchAppBackfill)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);

void BM_KeywordMoves(benchmark::State& state) {
    bench::BenchDb t("products-moves");
    const std::int64_t today = db::day_of(db::now_secs(t.db().clock()));
    const std::string days = std::to_string(today);
    // Check row i belongs to query (i-1)/30+1, (i-1)%30 days back. Of each hundred queries, the
    // first `range(0)` get a place that moves and no rank on every fifth row; the rest stay at 5
    // each day. With 10, row 31 (query 2, today) gets 1+(31*7)%60 = 38 and row 32, the day before,
    // gets 45, while query 11 keeps 5. With 100 all queries move.
    t.exec(
        "BEGIN;INSERT INTO apps (id,store,key,name,seen_at) VALUES (1,'ios','100','Mine',1);"
        "INSERT INTO watched VALUES (1," +
        std::to_string(today - 400) +
        ");INSERT INTO products (id,kind,name,ios_app,created_at) VALUES (1,'app','Mine',1,1);" +
        counting(5000) + "INSERT INTO keywords (id,text,norm) SELECT i,'k'||i,'k'||i FROM n;" +
        counting(5000) +
        "INSERT INTO queries (id,keyword_id,country,platform) SELECT i,i,'us','iphone' FROM n;" +
        counting(5000) + "INSERT INTO tracked (product_id,query_id,added_at) SELECT 1,i,1 FROM n;" +
        counting(30 * 5000) +
        "INSERT INTO checks (query_id,day,total,formula,top) SELECT (i-1)/30+1," + days +
        "-(i-1)%30,200,1,x'' FROM n;" + counting(30 * 5000) +
        "INSERT INTO ranks SELECT (i-1)/30+1,1," + days + "-(i-1)%30,CASE WHEN ((i-1)/30)%100<" +
        std::to_string(state.range(0)) +
        " THEN 1+(i*7)%60 ELSE 5 END FROM n WHERE i%5<>0 OR ((i-1)/30)%100>=" +
        std::to_string(state.range(0)) + ";COMMIT;");
    std::size_t count = 0;
    for (auto _ : state) {
        auto moves = db::keyword_moves(t.db(), std::nullopt, 7);
        if (!moves)
            state.SkipWithError("keyword_moves failed");
        count = moves->size();
        benchmark::DoNotOptimize(moves);
    }
    state.counters["moves"] = static_cast<double>(count);
}
// The argument is the share of keywords (in percent) whose place changes from day to day.
BENCHMARK(BM_KeywordMoves)->Arg(100)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_ExportHistoryCsv(benchmark::State& state) {
    bench::BenchDb t("products-export");
    const std::int64_t today = db::day_of(db::now_secs(t.db().clock()));
    const std::string days = std::to_string(today);
    // 2,000 queries times 500 days make the 1,000,000 checks: row 501 is query 2, today. Each
    // third row also has a rank, so most lines have none. The app is watched for 300 days while
    // checks go back 499, which puts many checks before the watch began. The comma in the
    // product's name is a character that CSV has to quote.
    t.exec(
        "BEGIN;INSERT INTO apps (id,store,key,name,seen_at) VALUES (1,'ios','100','Mine',1);"
        "INSERT INTO watched VALUES (1," +
        std::to_string(today - 300) +
        ");INSERT INTO products (id,kind,name,ios_app,created_at) VALUES (1,'app','Notes, the "
        "app',1,1);" +
        counting(2000) +
        "INSERT INTO keywords (id,text,norm) SELECT i,'keyword '||i,'keyword '||i FROM n;" +
        counting(2000) +
        "INSERT INTO queries (id,keyword_id,country,platform) SELECT i,i,CASE i%3 WHEN 0 THEN 'us' "
        "WHEN 1 THEN "
        "'de' ELSE 'jp' END,'iphone' FROM n;" +
        counting(2000) + "INSERT INTO tracked (product_id,query_id,added_at) SELECT 1,i,1 FROM n;" +
        counting(1'000'000) +
        "INSERT INTO checks (query_id,day,total,difficulty,formula,top) SELECT (i-1)/500+1," +
        days + "-(i-1)%500,200,40,1,x'' FROM n;" + counting(1'000'000) +
        "INSERT INTO ranks SELECT (i-1)/500+1,1," + days +
        "-(i-1)%500,1+i%90 FROM n WHERE i%3=0;COMMIT;");
    long after_first = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto csv = db::export_history_csv(t.db(), std::nullopt);
        if (!csv)
            state.SkipWithError("export failed");
        bytes = csv->size();
        benchmark::DoNotOptimize(csv);
        csv = {};
        // Zero means "not sampled yet". A running process has a peak above zero, so this is stored
        // in the first round only.
        if (after_first == 0)
            after_first = peak_kib();
    }
    state.counters["MiB"] = static_cast<double>(bytes) / (1 << 20);
    state.counters["peak_KiB_1st"] = static_cast<double>(after_first);
    // The gap to the first figure is what the later exports added to the peak. Both figures cover
    // the whole process, including the fill above and benchmarks that ran earlier in the same
    // program, so run this one alone to judge the export.
    state.counters["peak_KiB_end"] = static_cast<double>(peak_kib());
}
// At least two rounds are needed, or both memory figures would describe the same export.
BENCHMARK(BM_ExportHistoryCsv)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
