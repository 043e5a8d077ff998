// Keyword store: the keyword table over many tracked searches, tracking a large pasted list, and
// the global search over a large library.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/bench_db.hpp"
#include "support/sql_floor.hpp"
#include "velmora/core/time/clock.hpp"
#include "velmora/db/foundation/days.hpp"
#include "velmora/db/keywords/keyword_table.hpp"
#include "velmora/db/keywords/local_search.hpp"
#include "velmora/db/keywords/tracked.hpp"

namespace {

using namespace velmora;

// Fills fresh databases with tracked keywords and the rows around them, then times the keyword
// store's calls on them. All of them read one manual clock that stands still at noon of day 20000,
// so rows dated back from `today` keep their distance from "now" on whatever date the program
// runs. The table run hands its work and a yardstick statement to a shared helper, while the
// tracking and search runs loop over `state` themselves. Filling happens outside the measured
// work: ahead of the loop, or with the timer paused where each round needs new texts.
constexpr std::int64_t today = 20000;
// Seconds since the epoch: 20000 * 86400 + 43200 = 1,728,043,200, and whole-number division by
// 86400 gives 20000 again. Noon is twelve hours from either day boundary, so a small offset such
// as `noon - 600` stays within `today`.
constexpr std::int64_t noon = today * 86400 + 43200;

using bench::BenchDb;
using bench::must;

// The time the databases read: noon of `today`.
core::ManualClock& clock() {
    // A function-local static is built on the first call and lives until the program ends, so the
    // pointer given to each BenchDb outlives the database. The instance is shared: advancing it
    // would move the time for every database here.
    static core::ManualClock at_noon(
        std::chrono::system_clock::time_point{std::chrono::seconds{noon}});
    return at_noon;
}

// The running number keeps the texts of one prefix distinct: "table" with n = 2 gives "table
// keyword 0" and "table keyword 1". Keep them in lower case with single spaces, because
// TableFixture also stores them unchanged in the `norm` columns.
std::vector<std::string> keyword_texts(std::size_t n, std::string_view prefix) {
    std::vector<std::string> texts;
    texts.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        texts.push_back(fmt::format("{} keyword {}", prefix, i));
    return texts;
}

// A product whose App Store app is watched, tracking `n` keywords in us with 30 days of checks
// and ranks, a latest answer with a top list of ten, popularity and reach rows.
struct TableFixture {
    BenchDb bench{"keywords", &clock()};
    std::int64_t product = 0;

    explicit TableFixture(std::size_t n) {
        // No ids are given, so this relies on a new database: the first app and the first product
        // get id 1, which `ios_app`, `watched` and `product` below take for granted. The app is
        // watched since day 19900, well before the 30 days of checks begin.
        bench.exec(
            "INSERT INTO apps (store,key,name,developer,seen_at) VALUES ('ios','1','Mine','Me',0);"
            "INSERT INTO products (kind,name,ios_app,created_at) VALUES ('app','Mine',1,0);"
            "INSERT INTO watched (app_id,since) VALUES (1,19900);"
            "INSERT INTO popularity_weeks (country,week,source,covered,at) VALUES "
            "('us','w','apple',1,0);");
        // Keys 2 to 20 follow the product's own app, so on a new database key and id are the same
        // number. The top list stored below names 2 to 11, all within this range. The first
        // failing insert ends the lambda with its error.
        bench.write([](db::Connection& w) -> db::DbResult<void> {
            for (int i = 2; i <= 20; ++i) {
                auto done = w.run(
                    "INSERT INTO apps (store,key,name,developer,seen_at) VALUES "
                    "('ios',?1,?2,'Dev',0)",
                    std::to_string(i), fmt::format("Rival {}", i));
                if (!done)
                    return std::unexpected(done.error());
            }
            return {};
        });
        product = 1;
        const auto texts = keyword_texts(n, "table");
        const std::vector<core::CountryCode> us{"us"};
        // The loop below pairs `queries[i]` with `texts[i]`, which needs one query per text in the
        // same order. That is why a single country is passed: with two there would be more queries
        // than texts, and the index would run past the end of `texts`.
        auto tracked =
            must(db::track_keywords(bench.db(), product, texts, us, core::Platform::iphone, "you"));
        // The fixed seed, with plain `%` instead of a library distribution, gives the same gaps
        // and ranks on each run, so timings can be compared.
        std::mt19937 random(7);
        bench.write([&](db::Connection& w) -> db::DbResult<void> {
            for (std::size_t i = 0; i < tracked.queries.size(); ++i) {
                const auto query = tracked.queries[i];
                // Both ends count: 19971 to 20000 is 30 days. With 2,000 keywords that makes
                // 60,000 checks, with 10,000 it makes 300,000.
                for (std::int64_t day = today - 29; day <= today; ++day) {
                    auto c = w.run(
                        "INSERT INTO checks (query_id,day,total,formula,top) VALUES "
                        "(?1,?2,200,1,x'')",
                        query, day);
                    if (!c)
                        return std::unexpected(c.error());
                    // About one day in four has a check but no rank, so the table also meets days
                    // on which the app was not found. Ranks run from 1 to 150, below the total of
                    // 200.
                    if (random() % 4 != 0) {
                        auto r = w.run(
                            "INSERT INTO ranks (query_id,app_id,day,rank) VALUES (?1,1,?2,?3)",
                            query, day, static_cast<std::int64_t>(1 + random() % 150));
                        if (!r)
                            return std::unexpected(r.error());
                    }
                }
                // The answer is ten minutes older than the clock. Its third entry holds nulls, so
                // reading the list also covers missing values.
                auto l = w.run(
                    "INSERT INTO latest "
                    "(query_id,at,total,apps,top,difficulty,from_ratings,from_names) VALUES "
                    "(?1,?2,200,x'',?3,40,3.5,1.0)",
                    query, noon - 600,
                    "[[2,100,4.5],[3,50,4.1],[4,null,null],[5,9,3.0],[6,1000,4.9],[7,1,5],[8,2,4],["
                    "9,3,3],[10,4,2],"
                    "[11,5,1]]");
                if (!l)
                    return std::unexpected(l.error());
                // Values repeat from 0 to 99: keyword 250 gets 50. Many keywords therefore share a
                // value.
                auto p = w.run("INSERT INTO popularity (country,norm,value) VALUES ('us',?1,?2)",
                               texts[i], static_cast<std::int64_t>(i % 100));
                if (!p)
                    return std::unexpected(p.error());
                auto reach = w.run(
                    "INSERT INTO reach (country,norm,day,letters,place) VALUES ('us',?1,?2,4,2)",
                    texts[i], today - 3);
                if (!reach)
                    return std::unexpected(reach.error());
            }
            return {};
        });
    }
};

// Beside the table: its floor from the base rows, the window statement over every check and
// rank of the last 30 days of the product's queries (what the table stepped before the trend
// rows were kept). The statement is written out here on purpose: it is the yardstick the table
// is measured against and stays fixed when the table's own reads change.
void BM_KeywordTable(benchmark::State& state) {
    TableFixture fixture(static_cast<std::size_t>(state.range(0)));
    // Moves the log of the fill into the database file and empties it, so neither the table nor
    // the floor has to read through a long write-ahead log.
    fixture.bench.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    bench::run_beside_floor(
        state,
        [&] {
            auto table = must(db::keyword_table(fixture.bench.db(), fixture.product, std::nullopt,
                                                core::Platform::iphone));
            benchmark::DoNotOptimize(table.rows.data());
        },
        [&] {
            // ?2 is bound to an empty value, which switches the country filter off just as
            // `std::nullopt` does for the table above. ?5 is the product's own app, id 1. The
            // first day, `today - 29`, must stay equal to the first day the fixture fills, or the
            // floor would step fewer rows.
            bench::step_all(
                fixture.bench.db(),
                "SELECT t.query_id,c.day,c.total,NULL FROM tracked t JOIN queries q ON "
                "q.id=t.query_id JOIN checks c ON c.query_id=t.query_id AND c.day>=?4 WHERE "
                "t.product_id=?1 AND (?2 IS NULL OR q.country=?2) AND q.platform=?3 "
                "UNION ALL "
                "SELECT t.query_id,r.day,NULL,r.rank FROM tracked t JOIN queries q ON "
                "q.id=t.query_id JOIN ranks r ON r.query_id=t.query_id AND r.app_id=?5 AND "
                "r.day>=?4 WHERE t.product_id=?1 AND (?2 IS NULL OR q.country=?2) AND "
                "q.platform=?3",
                fixture.product, std::optional<std::string>{}, std::string("iphone"), today - 29,
                std::int64_t{1});
        });
    state.counters["rows"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_KeywordTable)->Arg(2000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_TrackKeywords(benchmark::State& state) {
    BenchDb bench("keywords", &clock());
    bench.exec("INSERT INTO products (kind,name,created_at) VALUES ('app','Mine',0);");
    const std::vector<core::CountryCode> us{"us"};
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The round number makes each batch new, "round 0 keyword 5" and then "round 1 keyword 5".
        // With repeated texts, later rounds would time keywords that are already tracked.
        const auto texts = keyword_texts(static_cast<std::size_t>(state.range(0)),
                                         fmt::format("round {}", round++));
        state.ResumeTiming();
        auto result =
            must(db::track_keywords(bench.db(), 1, texts, us, core::Platform::iphone, "you"));
        benchmark::DoNotOptimize(result.tracked.data());
    }
}
// The table grows by 20,000 keywords per round, so the count is fixed: rounds start at 0, 20,000
// and 40,000 keywords, and results stay comparable between runs.
BENCHMARK(BM_TrackKeywords)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SearchLibrary(benchmark::State& state) {
    BenchDb bench("keywords", &clock());
    bench.exec(
        "INSERT INTO apps (store,key,name,developer,seen_at) VALUES ('ios','1','Sleep "
        "Mine','Me',0);"
        "INSERT INTO products (kind,name,ios_app,created_at) VALUES ('app','Sleep Mine',1,0);");
    const std::vector<core::CountryCode> us{"us"};
    auto texts = keyword_texts(20000, "library");
    // Each 50th text is replaced, 20,000 / 50 = 400 hits among the keywords. The index stays in
    // the text to keep them distinct.
    for (std::size_t i = 0; i < texts.size(); i += 50)
        texts[i] = fmt::format("sleep sounds {}", i);
    must(db::track_keywords(bench.db(), 1, texts, us, core::Platform::iphone, "you"));
    // A vocabulary of 2,000 words, "sleep" among them, so a word is in about 1% of the reviews.
    std::vector<std::string> words;
    for (int i = 0; i < 1999; ++i)
        words.push_back(fmt::format("word{}", i));
    words.push_back("sleep");
    std::mt19937 random(11);
    bench.write([&](db::Connection& w) -> db::DbResult<void> {
        for (int i = 0; i < 100000; ++i) {
            std::string body;
            for (int k = 0; k < 20; ++k) {
                // Twenty draws from 2,000 words hold "sleep" with a chance of about 20 / 2000,
                // which gives close to 1,000 matching reviews out of 100,000.
                body += words[random() % words.size()];
                body += ' ';
            }
            auto done = w.run(
                "INSERT INTO reviews (app_id,country,key,stars,title,body,at,lang,seen_at) VALUES "
                "(1,'us',?1,4,?2,?3,?4,'en',0)",
                std::to_string(i), fmt::format("Review {}", i), body, static_cast<std::int64_t>(i));
            if (!done)
                return std::unexpected(done.error());
        }
        return {};
    });
    for (auto _ : state) {
        // The word occurs in the app's name, the product's name, 400 keywords and the reviews, so
        // each of these kinds of row has something to match.
        auto hits = must(db::search_library(bench.db(), "sleep", 40));
        benchmark::DoNotOptimize(hits.data());
    }
}
BENCHMARK(BM_SearchLibrary)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
