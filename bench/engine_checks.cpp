// The checks' own cost next to the stores' pacing: a day's check of 5,000 keywords in 5
// countries run end to end by the six source workers against a loopback HTTPS store in a process
// of its own (this process's processor time per answer beside that of fetching the same answer
// alone), the claim of the next job with up to 50,000 jobs queued and through a day's batch,
// queueing 20,000 jobs, planning a large library, the rank alerts of one answer for a large
// library, the chart transaction and one alert delivery pass of 500 rows.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/bench_db.hpp"
#include "support/fake_store_server.hpp"
#include "velmora/core/time/clock.hpp"
#include "velmora/db/foundation/open.hpp"
#include "velmora/db/foundation/queue.hpp"
#include "velmora/db/results/chart_writes.hpp"
#include "velmora/engine/checks/detectors.hpp"
#include "velmora/engine/checks/jobs.hpp"
#include "velmora/engine/checks/plan.hpp"
#include "velmora/engine/checks/queue_jobs.hpp"
#include "velmora/engine/checks/send_alerts.hpp"
#include "velmora/engine/checks/source_worker.hpp"
#include "velmora/engine/host/engine.hpp"
#include "velmora/engine/host/engine_event.hpp"
#include "velmora/engine/host/engine_status.hpp"
#include "velmora/engine/runtime/broadcast.hpp"
#include "velmora/stores/apple/apple_search.hpp"
#include "velmora/stores/http/store_client.hpp"
#include "velmora/stores/read/store_source.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace {

using namespace velmora;

// An engine of the checks alone (no store, no online service) on a database in `dir`, reading
// the time from `clock`, which starts at 2023-11-14.
std::shared_ptr<engine::Engine> checks_engine(const velmora::testing::TempDir& dir,
                                              core::ManualClock& clock) {
    clock.set_now_secs(1'700'000'000);
    auto e = std::make_shared<engine::Engine>();
    e->clock = &clock;
    e->db = db::open_db((dir / "velmora.db").string(), db::OpenOptions{&clock}).value();
    e->settings = engine::default_settings();
    return e;
}

struct Library {
    velmora::testing::TempDir dir;
    core::ManualClock clock;
    std::shared_ptr<engine::Engine> engine = checks_engine(dir, clock);

    // `products` app products, each tracking `queries` keywords in "us".
    Library(int products, int queries) {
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
        bench::exec(*engine->db, sql);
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
        bench::exec(*lib.engine->db, "DELETE FROM jobs; DELETE FROM runs");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PlanRun)->Unit(benchmark::kMillisecond);

void BM_DetectRankAlerts(benchmark::State& state) {
    // 50 products x 500 queries: every product tracks query 1 and the answer moves every app.
    Library lib(50, 500);
    bench::exec(*lib.engine->db,
                "INSERT OR IGNORE INTO tracked (product_id,query_id,added_at) SELECT id,1,1 FROM "
                "products");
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
            bench::exec(*lib.engine->db, sql);
        }
        state.ResumeTiming();
        if (!engine::send_alerts(*lib.engine, false)) {
            state.SkipWithError("send failed");
            break;
        }
    }
}
BENCHMARK(BM_SendAlerts500)->Unit(benchmark::kMillisecond);

// A store search answer of 200 apps, as the App Store writes it.
std::string search_answer() {
    nlohmann::json results = nlohmann::json::array();
    for (int i = 0; i < 200; ++i) {
        results.push_back({{"kind", "software"},
                           {"trackId", 1'000'000'000 + i},
                           {"trackName", fmt::format("Photo Editor {}", i)},
                           {"artistName", fmt::format("Developer {}", i % 40)},
                           {"artistId", 500'000 + i % 40},
                           {"artworkUrl100", fmt::format("https://example.com/{}.png", i)},
                           {"averageUserRating", 4.0 + (i % 10) / 10.0},
                           {"userRatingCount", 1000 + 37 * i},
                           {"primaryGenreId", 6008},
                           {"primaryGenreName", "Photo & Video"},
                           {"genreIds", {"6008"}},
                           {"genres", {"Photo & Video"}},
                           {"releaseDate", "2020-01-01T08:00:00Z"},
                           {"price", 0.0},
                           {"description", std::string(400, 'x')}});
    }
    return nlohmann::json{{"resultCount", 200}, {"results", results}}.dump();
}

// The processor time of this whole process so far (every thread), in milliseconds.
double process_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The processor time of process `pid` so far (user and system, every thread), in milliseconds,
// from /proc; 0 when it cannot be read.
double other_process_cpu_ms(pid_t pid) {
    std::ifstream in(fmt::format("/proc/{}/stat", pid));
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto name_end = stat.rfind(')');
    if (name_end == std::string::npos)
        return 0;
    // After the name: state (field 3) ... utime (14) and stime (15).
    std::istringstream fields(stat.substr(name_end + 2));
    std::string field;
    double ticks = 0;
    for (int n = 3; n <= 15 && fields >> field; ++n) {
        if (n >= 14)
            ticks += std::stod(field);
    }
    return ticks * 1e3 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The stores' loopback HTTPS fake in a process of its own, answering every search with
// `search_answer()`, so that what this process spends is the engine's and its store client's
// alone. The process is forked before the engine starts any thread and ends with the object; the
// test authority is made before the fork, so both sides hold the same one.
class StoreInAnotherProcess {
  public:
    StoreInAnotherProcess() {
        (void)stores::testing::test_certificates();
        void* shared = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE,
                            MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (shared == MAP_FAILED)
            throw std::runtime_error("no shared page");
        shared_ = new (shared) Shared{};
        int ready[2];
        int quit[2];
        if (::pipe(ready) != 0 || ::pipe(quit) != 0)
            throw std::runtime_error("no pipe");
        const std::string answer = search_answer();
        child_ = ::fork();
        if (child_ == 0) {
            ::close(ready[0]);
            ::close(quit[1]);
            {
                stores::testing::FakeStoreServer server;
                Shared* counts = shared_;
                server.on("/search",
                          [&answer, counts](const httplib::Request&, httplib::Response& res) {
                              counts->requests.fetch_add(1);
                              // Sent as it is: under a JSON content type the stand-in would spend
                              // about 50 ms compressing every answer.
                              res.set_content(answer, "application/octet-stream");
                          });
                shared_->port.store(server.port());
                (void)!::write(ready[1], "r", 1);
                char c = 0;
                while (::read(quit[0], &c, 1) > 0) {
                }
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(quit[0]);
        quit_ = quit[1];
        char c = 0;
        const bool started = child_ > 0 && ::read(ready[0], &c, 1) == 1;
        ::close(ready[0]);
        if (!started)
            throw std::runtime_error("the store's process did not start");
    }
    ~StoreInAnotherProcess() {
        ::close(quit_);
        if (child_ > 0)
            ::waitpid(child_, nullptr, 0);
        shared_->~Shared();
        munmap(shared_, sizeof(Shared));
    }
    StoreInAnotherProcess(const StoreInAnotherProcess&) = delete;
    StoreInAnotherProcess& operator=(const StoreInAnotherProcess&) = delete;

    std::size_t request_count() const { return shared_->requests.load(); }
    // The store process's processor time so far, in milliseconds.
    double cpu_ms() const { return other_process_cpu_ms(child_); }

    // A store client whose every host on port 443 is that process, trusting the test authority.
    std::shared_ptr<stores::StoreClient> make_client(core::Clock* clock) const {
        stores::StoreClientOptions options;
        options.clock = clock;
        options.http.test_transport =
            stores::TestTransport{{fmt::format("::127.0.0.1:{}", shared_->port.load())},
                                  stores::testing::test_certificates().ca_pem};
        auto client = stores::build_store_client(options);
        if (!client)
            throw std::runtime_error("no store client");
        return *client;
    }

  private:
    struct Shared {
        std::atomic<std::uint16_t> port{0};
        std::atomic<std::size_t> requests{0};
    };
    Shared* shared_ = nullptr;
    pid_t child_ = -1;
    int quit_ = -1;
};

// The floor of one answer's processor time: fetching the same answer from the same loopback
// store through the same client, one after another, without reading or storing it: this
// process's time, which is the client's alone (the store runs in a process of its own).
double fetch_cpu_ms(const std::shared_ptr<stores::StoreClient>& client, int fetches) {
    const auto address = stores::search_address("photo editor", "us", core::Platform::iphone);
    const double before = process_cpu_ms();
    for (int i = 0; i < fetches; ++i) {
        if (!stores::store_get(*client, address, {}, stores::JobSource::apple_search))
            return 0;
    }
    return (process_cpu_ms() - before) / fetches;
}

// Waits for the next event of `events`: true when it is the end of the run. When events were
// missed, or none came for a long while, the queue itself is asked whether anything is left.
bool run_finished(engine::Engine& engine, engine::BroadcastReceiver<engine::EngineEvent>& events) {
    auto got = events.receive_for(core::system_clock(), std::chrono::seconds(5));
    if (got.status == engine::Received<engine::EngineEvent>::Status::value)
        return engine::event_type(*got.value) == "finished";
    auto reader = db::read_connection(*engine.db);
    const auto left = reader->query_one<std::int64_t>("SELECT count(*) FROM jobs");
    return !left || *left == 0;
}

// The whole road of a day's check: `keywords` keywords tracked in each of `countries` countries
// by ten apps (whose apps are in every answer, so every answer has rank changes to detect), one
// search job each, run by the six source workers against a loopback HTTPS store in a process of
// its own that answers at once. The pacing runs on a manual clock, so it never sleeps, and the
// idle workers wake at their deadlines as they would on the system clock: what is measured is
// this process's processor time, the engine's own cost (claim, request, read, store, detectors,
// settle) and its store client's, beside the client's fetch of the same answer alone
// ("fetch_floor_ms", before and after the run); "store_ms_per_answer" is the store process's own
// time, which none of the figures hold.
//
// The goal (engine_vs_fetch at most 1) is not met: the engine's work is 1.0 to 1.55 times the
// fetch (1.5 to 1.7 ms beside 1.1 to 1.45 ms, four runs on a shared machine). A profile of the one
// worker that runs the searches (perf, DWARF call graphs, 3,093 samples over 8 s of the run; the
// fetch and the rest of the turn as shares of its time): the fetch 44 % (libcurl, TLS and the
// socket; the fake ends a connection after five requests, as cpp-httplib does, so one fetch in five
// opens a new TLS connection, in the floor as well), storing the answer in its transaction 30 %
// (its 200 apps 13 %: each app's row is rewritten, as its seen_at is the time of the last answer
// that named it; the latest answer, the day's check, the result list and the ranks with the
// triggers that keep the derived tables 12 %; BEGIN and COMMIT, with the log's page writes, 6 %),
// reading the answer 9 %, and the claim, the settling and the detectors 7 %. What stands beyond the
// fetch is most of all SQLite's writing of the answer and its 200 apps, rows the stored form asks
// for; it would take writing fewer rows per answer to bring it under the fetch.
void BM_DayCheckEndToEnd(benchmark::State& state) {
    const int keywords = static_cast<int>(state.range(0));
    const int countries = static_cast<int>(state.range(1));
    static const char* kCountries[] = {"us", "gb", "de", "fr", "jp", "ca", "au", "it"};
    StoreInAnotherProcess server;
    std::int64_t answers = 0;
    double cpu_ms = 0;
    double floor_ms = 0;
    double store_ms = 0;
    for (auto _ : state) {
        state.PauseTiming();
        velmora::testing::TempDir dir;
        core::ManualClock clock;
        auto engine = checks_engine(dir, clock);
        engine->settings.shared_results = false;
        engine->store = server.make_client(&clock);
        engine->source = std::make_shared<stores::StoreSource>(engine->store, false);
        engine->catch_up_source = std::make_shared<stores::StoreSource>(engine->store, true);
        engine::install_check_hooks(*engine);
        {
            std::string sql = "BEGIN;";
            for (int p = 1; p <= 10; ++p) {
                sql += fmt::format(
                    "INSERT INTO apps (id,store,key,name,seen_at) VALUES ({0},'ios','{1}','App "
                    "{0}',1);INSERT INTO products (id,kind,name,ios_app,position,created_at) "
                    "VALUES ({0},'app','Product {0}',{0},{0},1);",
                    p, 1'000'000'000 + 7 * p);
                for (int c = 0; c < countries; ++c) {
                    sql += fmt::format("INSERT INTO product_countries VALUES ({},'{}',{});", p,
                                       kCountries[c], c);
                }
            }
            int query = 0;
            for (int k = 1; k <= keywords; ++k) {
                sql += fmt::format(
                    "INSERT INTO keywords (id,text,norm) VALUES ({0},'word {0}','word {0}');", k);
                for (int c = 0; c < countries; ++c) {
                    ++query;
                    sql += fmt::format(
                        "INSERT INTO queries (id,keyword_id,country,platform) VALUES "
                        "({},{},'{}','iphone');INSERT INTO tracked (product_id,query_id,"
                        "added_at) VALUES ({},{},1);",
                        query, k, kCountries[c], 1 + k % 10, query);
                }
            }
            sql += "COMMIT;";
            bench::exec(*engine->db, sql);
            std::vector<db::NewJob> jobs;
            for (int q = 1; q <= query; ++q) {
                jobs.push_back(engine::search_job(q, 1));
            }
            if (!engine::queue_jobs(*engine, jobs, db::RunChoice::automatic)) {
                state.SkipWithError("queueing failed");
                return;
            }
            answers = query;
        }
        const double floor_before = fetch_cpu_ms(engine->store, 1000);
        const auto requests_before = server.request_count();
        const double cpu_before = process_cpu_ms();
        const double store_before = server.cpu_ms();
        state.ResumeTiming();

        // The run's end is announced ("finished"): wait for it rather than asking the queue, so
        // the waiting takes no core from the workers it times.
        auto events = engine::subscribe_events(*engine);
        std::vector<std::jthread> workers;
        for (const auto source : core::all_job_sources) {
            workers.emplace_back([engine, source](std::stop_token stop) {
                engine::run_source_worker(engine, source, stop);
            });
        }
        while (!run_finished(*engine, events)) {
        }
        cpu_ms += process_cpu_ms() - cpu_before;
        store_ms += server.cpu_ms() - store_before;
        state.PauseTiming();
        engine::stop_engine(*engine);
        for (auto& w : workers) {
            w.request_stop();
        }
        clock.advance(std::chrono::hours(1));  // ends every worker's wait
        workers.clear();
        const auto sent = server.request_count() - requests_before;
        auto reader = db::read_connection(*engine->db);
        const auto stored = reader->query_one<std::int64_t>("SELECT count(*) FROM latest");
        if (!stored || *stored != answers || sent != static_cast<std::size_t>(answers)) {
            state.SkipWithError("not every search was answered and stored");
        }
        // The floor is fetched before the run and again after it, so that a load that comes
        // or goes on a busy machine meets both.
        floor_ms = (floor_before + fetch_cpu_ms(engine->store, 1000)) / 2;
        state.ResumeTiming();
    }
    state.counters["answers"] = static_cast<double>(answers);
    state.counters["answers_per_s"] =
        benchmark::Counter(static_cast<double>(answers) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    const double per_answer =
        answers > 0 ? cpu_ms / static_cast<double>(answers * state.iterations()) : 0;
    state.counters["cpu_ms_per_answer"] = per_answer;
    state.counters["fetch_floor_ms"] = floor_ms;
    state.counters["engine_ms_per_answer"] = per_answer - floor_ms;
    state.counters["engine_vs_fetch"] = floor_ms > 0 ? (per_answer - floor_ms) / floor_ms : 0;
    state.counters["store_ms_per_answer"] =
        answers > 0 ? store_ms / static_cast<double>(answers * state.iterations()) : 0;
    state.SetLabel("goal: the engine's own work at most the fetch's (engine_vs_fetch <= 1)");
}
BENCHMARK(BM_DayCheckEndToEnd)
    ->Args({5'000, 5})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

// One App Store search through the engine's store source against the loopback store, with the
// pacing on a manual clock: the round trip and the reading of a 200-app answer.
void BM_StoreSearchRoundTrip(benchmark::State& state) {
    stores::testing::FakeStoreServer server;
    server.answer("/search", 200, search_answer(), "application/octet-stream");
    core::ManualClock clock;
    stores::StoreSource source(server.make_client(&clock), false);
    for (auto _ : state) {
        auto apps = source.app_store_search("photo editor", "us", core::Platform::iphone);
        if (!apps || apps->size() != 200) {
            state.SkipWithError("the search did not read");
            break;
        }
    }
}
BENCHMARK(BM_StoreSearchRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

// `count` page jobs of one country, the i-th with the priority `priority_of(i)`.
template <class Priority>
std::vector<db::NewJob> page_jobs(std::int64_t count, Priority priority_of) {
    std::vector<db::NewJob> jobs;
    jobs.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
        jobs.push_back(engine::page_job(std::to_string(1'000'000 + i), "us", priority_of(i)));
    }
    return jobs;
}

// One worker turn's claim with many jobs waiting in one source: priorities 1 to 6 and waits of
// seconds up to two days, so that aging decides; the slowest claim of the run is reported too.
void BM_TakeJob(benchmark::State& state) {
    Library lib(1, 1);
    const auto queued = state.range(0);
    const auto jobs = page_jobs(queued, [](std::int64_t i) { return 1 + i % 6; });
    if (!db::enqueue_jobs(*lib.engine->db, jobs, db::RunChoice::none)) {
        state.SkipWithError("enqueue failed");
        return;
    }
    {
        auto w = lib.engine->db->lock_writer();
        (void)w->run("UPDATE jobs SET created_at=created_at-(?1-id)*?2", queued, 172'800 / queued);
    }
    std::vector<double> took_us;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto job = engine::take_job(*lib.engine, stores::JobSource::apple_page);
        const std::chrono::duration<double, std::micro> took =
            std::chrono::steady_clock::now() - start;
        took_us.push_back(took.count());
        if (!job || !*job) {
            state.SkipWithError("claim failed");
            break;
        }
        state.PauseTiming();
        (void)db::requeue_job(*lib.engine->db, (*job)->id, 0, true);
        state.ResumeTiming();
    }
    state.counters["queued"] = static_cast<double>(queued);
    if (!took_us.empty()) {
        std::sort(took_us.begin(), took_us.end());
        state.counters["p99_us"] = took_us[took_us.size() * 99 / 100];
        state.counters["slowest_us"] = took_us.back();
    }
}
BENCHMARK(BM_TakeJob)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(20'000)
    ->Arg(50'000)
    ->Unit(benchmark::kMicrosecond);

// The claim in a day's check: every job was queued in one batch, with one priority and one age,
// as the planner queues a day's searches. Each claim is finished, as a worker finishes its job.
void BM_TakeJobOfOneBatch(benchmark::State& state) {
    Library lib(1, 1);
    const auto queued = state.range(0);
    const auto jobs = page_jobs(queued, [](std::int64_t) { return 1; });
    for (auto _ : state) {
        state.PauseTiming();
        if (!db::enqueue_jobs(*lib.engine->db, jobs, db::RunChoice::none)) {
            state.SkipWithError("enqueue failed");
            return;
        }
        state.ResumeTiming();
        for (std::int64_t i = 0; i < queued; ++i) {
            auto job = engine::take_job(*lib.engine, stores::JobSource::apple_page);
            if (!job || !*job || !db::complete_job(*lib.engine->db, (*job)->id, true)) {
                state.SkipWithError("claim failed");
                return;
            }
        }
    }
    state.counters["queued"] = static_cast<double>(queued);
    state.counters["us_per_claim"] = benchmark::Counter(
        static_cast<double>(queued),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TakeJobOfOneBatch)->Arg(1'000)->Arg(25'000)->Unit(benchmark::kMillisecond);

// Queueing a day's 20,000 search jobs in one transaction (with the wake-up and "progress").
void BM_QueueJobs20000(benchmark::State& state) {
    Library lib(1, 1);
    std::vector<db::NewJob> jobs;
    for (int i = 0; i < 20'000; ++i) {
        jobs.push_back(engine::search_job(100'000 + i, 1));
    }
    {
        // The jobs' queries have to exist.
        std::string sql = "BEGIN;INSERT INTO keywords (id,text,norm) VALUES (100000,'w','w');";
        for (int i = 0; i < 20'000; ++i) {
            sql += fmt::format(
                "INSERT INTO queries (id,keyword_id,country,platform) VALUES "
                "({},100000,'c{}','iphone');",
                100'000 + i, i);
        }
        sql += "COMMIT;";
        bench::exec(*lib.engine->db, sql);
    }
    for (auto _ : state) {
        if (!engine::queue_jobs(*lib.engine, jobs, db::RunChoice::automatic)) {
            state.SkipWithError("queueing failed");
            break;
        }
        state.PauseTiming();
        bench::exec(*lib.engine->db, "DELETE FROM jobs; DELETE FROM runs");
        state.ResumeTiming();
    }
    state.counters["jobs"] = 20'000;
}
BENCHMARK(BM_QueueJobs20000)->Unit(benchmark::kMillisecond);

// The chart transaction of a 100-app chart with ten watched apps: how long it holds the writer.
void BM_ChartTransaction(benchmark::State& state) {
    Library lib(10, 1);
    bench::exec(*lib.engine->db, "INSERT INTO watched SELECT id,0 FROM apps");
    std::vector<db::ChartRead> entries;
    for (int i = 0; i < 100; ++i) {
        db::ChartRead entry;
        entry.app.store = core::Store::ios;
        entry.app.key = std::to_string(i < 10 ? i + 1 : 1'000 + i);
        entry.app.name = fmt::format("App {}", i);
        entry.app.released = "2023-07-14T07:00:00Z";
        entry.ratings = 1'000 + i;
        entries.push_back(std::move(entry));
    }
    for (auto _ : state) {
        auto stored =
            db::store_chart(*lib.engine->db, "us", core::ChartKind::free, "6014", entries);
        if (!stored) {
            state.SkipWithError("chart failed");
            break;
        }
        benchmark::DoNotOptimize(stored);
    }
}
BENCHMARK(BM_ChartTransaction)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
