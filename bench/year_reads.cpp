// The reads the user waits for, on a year of data at day 30, 180 and 365 (support/year_data.hpp):
// a read over a window must cost the same at day 365 as at day 30. Each is timed through
// `dispatch_text` or `dispatch_call` as the shell calls it, beside its floor (the bare SQL of the
// same rows from the same file), and the file's size per day is printed.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "support/bench_engine.hpp"
#include "support/overview_floor.hpp"
#include "support/paired_floor.hpp"
#include "support/sql_floor.hpp"
#include "support/year_data.hpp"
#include "velmora/api/dispatch/dispatch.hpp"
#include "velmora/db/foundation/days.hpp"

namespace {

using namespace velmora;
using nlohmann::json;
namespace year = bench::year;

// The engine on a copy of one kept state (the engine writes to its file as it opens), its clock
// at noon of the state's last day. The copy is made beside the states, in "open", and goes with
// the object; one state is open at a time: the benchmarks of a day run together.
struct OpenState {
    std::int64_t n = 0;
    year::ShiftedClock clock;
    std::filesystem::path data = std::filesystem::path(VELMORA_YEAR_DATA) / "open";
    std::shared_ptr<engine::Engine> engine;

    explicit OpenState(std::int64_t day) : n(day), clock(year::day_number(day)) {
        std::filesystem::remove_all(data);
        std::filesystem::create_directories(data);
        std::filesystem::copy_file(year::state_folder(VELMORA_YEAR_DATA, day) / "velmora.db",
                                   data / "velmora.db");
        auto env = bench::bench_environment();
        env.clock = &clock;
        auto opened = engine::open_engine(data, nullptr, nullptr, nullptr, env);
        if (opened)
            engine = *opened;
    }
    ~OpenState() {
        engine.reset();
        std::error_code ec;
        std::filesystem::remove_all(data, ec);
    }
    OpenState(const OpenState&) = delete;
    OpenState& operator=(const OpenState&) = delete;

    db::Db& db() { return *engine->db; }
    std::int64_t today() const { return year::day_number(n); }
};

OpenState& open_state(benchmark::State& state) {
    static std::unique_ptr<OpenState> open;
    const auto n = state.range(0);
    if (!open || open->n != n) {
        open.reset();
        open = std::make_unique<OpenState>(n);
    }
    return *open;
}

// The size of a text answer of `operation`, or none when it failed.
std::optional<std::size_t> text_size(OpenState& s, std::string_view operation, const json& args) {
    auto text = api::dispatch_text(s.engine, operation, args, {}, api::Caller::shell,
                                   json::error_handler_t::replace);
    if (!text)
        return std::nullopt;
    benchmark::DoNotOptimize(text);
    return text->size();
}

// The size of the answer of `operation` as the AI tools get it, or none when it failed.
std::optional<std::size_t> call_size(OpenState& s, std::string_view operation, const json& args) {
    auto answer = api::dispatch_call(s.engine, operation, args);
    if (!answer)
        return std::nullopt;
    benchmark::DoNotOptimize(answer);
    return answer->dump().size();
}

// How a read is timed beside its floor: the floor timed before the read (`run_beside_floor`), or
// each run of the read paired with a run of the floor (`run_paired_with_floor`), for a read whose
// ratio is held to a goal, so that a busy machine's load falls on both alike.
enum class Timing { before, paired };

// Times `read` (the size of its answer, none on a failure) beside `floor` on the state of the
// benchmark's day, with the counters of the day and the answer's size.
template <class Read, class Floor>
void beside_floor(benchmark::State& state, Read&& read, Floor&& floor,
                  Timing timing = Timing::before) {
    OpenState& s = open_state(state);
    if (!s.engine) {
        state.SkipWithError("the engine did not open on the kept state");
        return;
    }
    std::optional<std::size_t> bytes = 0;
    const auto timed_read = [&] { bytes = bytes ? read(s) : bytes; };
    const auto timed_floor = [&] { floor(s); };
    if (timing == Timing::paired)
        bench::run_paired_with_floor(state, timed_read, timed_floor);
    else
        bench::run_beside_floor(state, timed_read, timed_floor);
    if (!bytes)
        state.SkipWithError("the read failed");
    state.counters["answer_bytes"] = static_cast<double>(bytes.value_or(0));
}

// The queries whose histories one iteration reads: 100 spread over the keywords and countries.
std::vector<std::int64_t> history_queries() {
    std::vector<std::int64_t> queries;
    for (std::int64_t i = 0; i < 100; ++i)
        queries.push_back(1 + i * (year::kQueries / 100) + i % 5);
    return queries;
}

// The overview over a window of `state.range(1)` days.
void BM_overview(benchmark::State& state) {
    const auto days = state.range(1);
    beside_floor(
        state,
        [days](OpenState& s) {
            return text_size(s, "overview", json{{"days", days}});
        },
        [days](OpenState& s) { bench::overview_floor(s.db(), days); }, Timing::paired);
    // The same window at day 30, which the later days are held to: its time per call (the
    // floor's median time by the median ratio).
    static std::map<std::int64_t, double> day_30_ms;
    if (state.counters.contains("floor_ms") && state.counters.contains("vs_floor")) {
        const double ms = state.counters["floor_ms"] * state.counters["vs_floor"];
        if (state.range(0) == 30)
            day_30_ms[days] = ms;
        else if (auto at = day_30_ms.find(days); at != day_30_ms.end() && at->second > 0)
            state.counters["vs_day_30"] = ms / at->second;
    }
    // Beside it, the bare reading of the stored result lists that a walk of them would cost
    // (the moves read their kept places instead), which the floor above leaves out.
    OpenState& s = open_state(state);
    if (s.engine) {
        const auto queries = bench::result_list_queries(s.db(), days);
        const auto lists =
            bench::floor_time([&] { bench::result_lists_floor(s.db(), queries, days); });
        state.counters["lists_floor_ms"] = lists.count() * 1000;
    }
    state.SetLabel("goal: under 100 ms, vs_day_30 at most 1.1, vs_floor at most 2");
}

// The keyword table of one country (5,000 rows) beside the statement of its rows.
void BM_keywords(benchmark::State& state) {
    beside_floor(
        state,
        [](OpenState& s) {
            return text_size(s, "keywords", json{{"product", 1}, {"country", "us"}});
        },
        [](OpenState& s) {
            bench::step_all(
                s.db(),
                "SELECT t.id,q.id,k.id,k.text,q.country,t.note,t.added_by,l.at,l.source,l.total,"
                "l.top,l.difficulty,l.from_ratings,l.from_names,p.value,f.at,f.reason,kt.top,"
                "kt.last_day,kt.checks,kt.ranked,kt.ranks,kt.last_total,kt.previous_total FROM "
                "tracked t JOIN queries q ON q.id=t.query_id JOIN keywords k ON k.id=q.keyword_id "
                "LEFT JOIN keyword_trends kt ON kt.tracked_id=t.id LEFT JOIN latest l ON "
                "l.query_id=q.id LEFT JOIN popularity p ON p.country=q.country AND p.norm=k.norm "
                "LEFT JOIN failures f ON f.query_id=q.id WHERE t.product_id=1 AND q.country='us' "
                "AND q.platform='iphone'");
        });
    state.SetLabel("goal: under 60 ms");
}

// 100 keyword histories of the 5 watched apps over a window of `state.range(1)` days, beside
// the checks and ranks of the same windows.
void BM_keyword_history(benchmark::State& state) {
    const auto days = state.range(1);
    static const auto queries = history_queries();
    beside_floor(
        state,
        [days](OpenState& s) -> std::optional<std::size_t> {
            std::size_t bytes = 0;
            for (auto query : queries) {
                auto size = text_size(s, "keyword.history",
                                      json{{"query", query},
                                           {"product", 1},
                                           {"apps", {1, 2, 3, 4, 5}},
                                           {"days", days}});
                if (!size)
                    return std::nullopt;
                bytes += *size;
            }
            return bytes;
        },
        [days](OpenState& s) {
            const auto from = s.today() - days + 1;
            for (auto query : queries) {
                bench::step_all(s.db(), "SELECT day FROM checks WHERE query_id=?1 AND day>=?2",
                                query, from);
                bench::step_all(s.db(),
                                "SELECT r.day,r.rank FROM watched w JOIN ranks r ON "
                                "r.query_id=?1 AND r.app_id=w.app_id AND r.day>=?2",
                                query, from);
            }
        });
}

// The first page of our app's reviews, all of them and those with a word that a third of them
// hold, beside the page's rows and the kept figures of the app.
void BM_reviews(benchmark::State& state) {
    const bool word = state.range(1) == 1;
    beside_floor(
        state,
        [word](OpenState& s) {
            json filter = json::object();
            if (word)
                filter["text"] = "crashes";
            return call_size(s, "app.reviews", json{{"app", 1}, {"filter", filter}});
        },
        [word](OpenState& s) {
            if (word)
                bench::step_all(s.db(),
                                "SELECT r.version,r.stars,r.at,r.id FROM review_text x CROSS JOIN "
                                "reviews r ON r.id=x.rowid WHERE review_text MATCH 'crashes' AND "
                                "r.app_id=1");
            else
                bench::step_all(s.db(),
                                "SELECT * FROM reviews WHERE app_id=1 ORDER BY at DESC LIMIT 50");
            bench::step_all(s.db(), "SELECT * FROM review_figures WHERE app_id=1");
            bench::step_all(s.db(), "SELECT * FROM review_topic_figures WHERE app_id=1");
        });
}

// Our app's places in the charts of a country over 30 days (and today's in the 5 countries),
// beside the chart rows of the same days; the stored charts of a country beside their rows and
// the apps they list.
void BM_app_charts(benchmark::State& state) {
    beside_floor(
        state,
        [](OpenState& s) {
            return call_size(s, "app.charts",
                             json{{"app", 1},
                                  {"countries", {"us", "gb", "de", "fr", "jp"}},
                                  {"country", "us"},
                                  {"days", 30}});
        },
        [](OpenState& s) {
            // The chart rows of the 3 kinds of the country over the window, each through its key.
            const auto from = s.today() - 29;
            bench::step_all(s.db(),
                            "SELECT c.day FROM charts x CROSS JOIN chart_checks c ON "
                            "c.country=x.country AND c.kind=x.kind AND c.category=x.category AND "
                            "c.day>=?1 WHERE x.country='us' AND x.category=?2",
                            from, std::string(year::kCategory));
            bench::step_all(s.db(),
                            "SELECT r.day,r.rank FROM charts x CROSS JOIN chart_ranks r ON "
                            "r.app_id=1 AND r.country=x.country AND r.kind=x.kind AND "
                            "r.category=x.category AND r.day>=?1 WHERE x.country='us' AND "
                            "x.category=?2",
                            from, std::string(year::kCategory));
        });
}

void BM_charts(benchmark::State& state) {
    beside_floor(
        state,
        [](OpenState& s) {
            return call_size(s, "charts", json{{"country", "us"}, {"category", year::kCategory}});
        },
        [](OpenState& s) {
            bench::step_all(s.db(),
                            "SELECT c.at,c.median,a.* FROM charts c, json_each(c.apps) j JOIN apps "
                            "a ON a.id=json_extract(j.value,'$[0]') WHERE c.country='us' AND "
                            "c.category=?1",
                            std::string(year::kCategory));
        });
}

void BM_status(benchmark::State& state) {
    beside_floor(
        state, [](OpenState& s) { return call_size(s, "status", json::object()); },
        [](OpenState& s) {
            bench::step_all(s.db(),
                            "SELECT total,done,failed,shared,started,finished FROM runs ORDER BY "
                            "id DESC LIMIT 1");
            bench::step_all(s.db(), "SELECT coalesce(sum(count),0) FROM job_counts WHERE search=0");
            bench::step_all(s.db(), "SELECT source,sum(count) FROM job_counts GROUP BY source");
        });
    state.SetLabel("goal: under 5 ms");
}

// The file's size, in all and per day kept.
void BM_file_size(benchmark::State& state) {
    OpenState& s = open_state(state);
    if (!s.engine) {
        state.SkipWithError("the engine did not open on the kept state");
        return;
    }
    const auto n = static_cast<double>(state.range(0));
    double bytes = 0;
    for (auto _ : state)
        bytes = static_cast<double>(db::database_size(s.db()));
    state.counters["file_mb"] = bytes / 1e6;
    state.counters["mb_per_day"] = bytes / 1e6 / n;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    year::make_states(VELMORA_YEAR_DATA);
    // Every read of a day, then the next day's: one state is open at a time.
    using Read = void (*)(benchmark::State&);
    // A read that takes most of a second is timed over a few seconds, so that one slow run on a
    // busy machine is not the figure.
    const auto read = [](const char* what, Read fn, std::vector<std::int64_t> args,
                         std::vector<std::string> names, double seconds = 0) {
        auto* b = benchmark::RegisterBenchmark(fmt::format("BM_year_{}", what).c_str(), fn)
                      ->Args(args)
                      ->ArgNames(names)
                      ->UseManualTime()
                      ->Unit(benchmark::kMillisecond);
        if (seconds > 0)
            b->MinTime(seconds);
    };
    for (auto n : year::kStates) {
        for (std::int64_t days : {7, 90})
            read("overview", BM_overview, {n, days}, {"day", "days"}, 3);
        read("keywords", BM_keywords, {n}, {"day"});
        for (std::int64_t days : {30, 90})
            read("keyword_history", BM_keyword_history, {n, days}, {"day", "days"});
        for (std::int64_t word : {0, 1})
            read("reviews", BM_reviews, {n, word}, {"day", "word"});
        read("app_charts", BM_app_charts, {n}, {"day"});
        read("charts", BM_charts, {n}, {"day"});
        read("status", BM_status, {n}, {"day"});
        benchmark::RegisterBenchmark("BM_year_file_size", BM_file_size)
            ->Arg(n)
            ->ArgName("day")
            ->Iterations(1);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
