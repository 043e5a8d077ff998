// The online-service client against its loopback fake: one outbox pass over 10,000 shared
// search answers (about one request per 50 items, and the time per pass), and a sync pass that
// asks the weekly popularity lists of 50 countries.
#include <benchmark/benchmark.h>

#include "support/bench_db.hpp"
#include "velmora/core/stores/country.hpp"
#include "velmora/db/foundation/outbox.hpp"
#include "velmora/db/foundation/settings_table.hpp"
#include "velmora/db/library/product_edits.hpp"
#include "velmora/engine/host/engine.hpp"
#include "velmora/engine/service/outbox_delivery.hpp"
#include "velmora/engine/service/service_client.hpp"
#include "velmora/engine/service/service_sync.hpp"
#include "velmora/engine/testing/fake_online_service.hpp"
#include "velmora/stores/http/store_client.hpp"

namespace {

using namespace velmora;
using nlohmann::json;

struct ServiceBench {
    bench::BenchDb database{"service"};
    engine::testing::FakeOnlineService fake;
    std::shared_ptr<engine::Engine> engine = std::make_shared<engine::Engine>();

    ServiceBench() {
        engine->db = database.shared();
        engine->service = std::make_shared<engine::ServiceClient>(engine::ServiceClientOptions{
            fake.base(), fake.make_http(), nullptr, fake.config_key()});
        engine->service->set_device(engine::SigningKey::generate());
        engine->store = stores::build_store_client().value();
    }
    ~ServiceBench() { engine.reset(); }
};

void BM_DeliverPoolItems(benchmark::State& state) {
    ServiceBench bench;
    const auto items = static_cast<int>(state.range(0));
    int round = 0;
    std::size_t requests = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        for (int i = 0; i < items; ++i) {
            const json payload = {
                {"apps", {i, i + 1, i + 2}}, {"at", "2026-03-01T06:00:05+00:00"},
                {"country", "us"},           {"keyword", "keyword " + std::to_string(i)},
                {"platform", "iphone"},      {"total", 3}};
            (void)db::queue_outbox(*bench.engine->db, "pool", payload,
                                   "pool-" + std::to_string(round) + "-" + std::to_string(i));
        }
        bench.fake.clear_log();
        state.ResumeTiming();
        const auto pass = engine::deliver_outbox(*bench.engine);
        benchmark::DoNotOptimize(pass);
        state.PauseTiming();
        requests = bench.fake.request_count();
        if (!pass.ok() || db::outbox_count(*bench.engine->db).value() != 0) {
            state.SkipWithError("the pass did not deliver everything");
            break;
        }
        state.ResumeTiming();
    }
    state.counters["requests"] = static_cast<double>(requests);
    state.counters["items_per_request"] =
        static_cast<double>(items) / static_cast<double>(requests);
}
BENCHMARK(BM_DeliverPoolItems)->Arg(10'000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SyncPassFiftyCountries(benchmark::State& state) {
    ServiceBench bench;
    // Fifty countries with the settings' own country among them (it is always asked for).
    std::vector<std::string> countries = {bench.engine->settings.country};
    for (const auto& country : core::countries()) {
        if (countries.size() == 50) {
            break;
        }
        if (country.code != countries.front()) {
            countries.push_back(std::string(country.code));
        }
    }
    db::NewProduct product;
    product.kind = "idea";
    product.name = "Fifty countries";
    for (const auto& country : countries)
        product.countries.push_back(*core::CountryCode::from(country));
    (void)db::add_product(*bench.engine->db, product);
    int week = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++week;  // a new week each pass, so every list is stored
        for (const auto& country : countries) {
            json keywords = json::array();
            for (int i = 0; i < 200; ++i) {
                keywords.push_back(json::array({country + " keyword " + std::to_string(i), i}));
            }
            bench.fake.set_popularity(
                country, {{"week", "w" + std::to_string(week)}, {"keywords", keywords}});
        }
        for (const char* key : {"config_at", "popularity_at", "tickets_at"}) {
            (void)db::write_setting_number(*bench.engine->db, key, 0);
        }
        bench.fake.clear_log();
        state.ResumeTiming();
        engine::run_service_sync_pass(*bench.engine);
        state.PauseTiming();
        if (bench.fake.requests_to("/v1/popularity/").size() != countries.size()) {
            state.SkipWithError("not every country was asked");
            break;
        }
        state.ResumeTiming();
    }
    state.counters["countries"] = static_cast<double>(countries.size());
}
BENCHMARK(BM_SyncPassFiftyCountries)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
