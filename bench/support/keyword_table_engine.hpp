#pragma once

// An engine whose product tracks many keywords in one country, each with a stored answer: the
// keyword table the shell's and the AI tools' benchmarks read.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/bench_engine.hpp"
#include "velmora/api/dispatch/dispatch.hpp"
#include "velmora/core/app_info.hpp"
#include "velmora/db/results/search_answers.hpp"
#include "velmora/engine/testing/fake_source.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::bench {

inline core::AppInfo app(int n) {
    core::AppInfo info;
    info.key = std::to_string(1'000'000 + n);
    info.name = "Habit app " + std::to_string(n);
    info.developer = "Maker " + std::to_string(n % 7);
    info.rating = 4.5;
    info.ratings = 1'000 + n;
    return info;
}

// A product tracking `count` keywords in one country; answers the query ids.
inline std::vector<std::int64_t> seed_keywords(const std::shared_ptr<engine::Engine>& engine,
                                               int count) {
    auto product = api::dispatch_call(
        engine, "product.add",
        nlohmann::json{
            {"kind", "idea"}, {"name", "Habits"}, {"countries", nlohmann::json::array({"us"})}});
    if (!product)
        return {};
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "habit keyword " + std::to_string(i) + "\n";
    auto tracked = api::dispatch_call(engine, "keywords.add",
                                      nlohmann::json{{"product", (*product)["id"]},
                                                     {"text", text},
                                                     {"countries", nlohmann::json::array({"us"})}});
    if (!tracked)
        return {};
    return (*tracked)["tracked"].size() == static_cast<std::size_t>(count)
               ? (*tracked)["queries"].get<std::vector<std::int64_t>>()
               : std::vector<std::int64_t>{};
}

// An engine on `dir` whose product 1 tracks `rows` keywords in us, each with a stored answer of
// 25 apps (so every row of the keyword table has its top ten and its rank to read); none, with
// `state` skipped, when the set-up fails.
inline std::shared_ptr<engine::Engine> keyword_table_engine(benchmark::State& state,
                                                            const velmora::testing::TempDir& dir,
                                                            int rows) {
    auto engine = open_bench_engine(dir / "data", std::make_shared<engine::testing::FakeSource>());
    if (!engine) {
        state.SkipWithError("open failed");
        return nullptr;
    }
    const auto queries = seed_keywords(engine, rows);
    if (queries.empty()) {
        state.SkipWithError("seeding failed");
        return nullptr;
    }
    for (std::size_t i = 0; i < queries.size(); ++i) {
        db::SearchAnswer answer;
        for (int a = 0; a < 25; ++a)
            answer.apps.push_back(app(static_cast<int>((i + a) % 200)));
        answer.at = engine->clock->now_secs();
        if (!db::store_search_answer(*engine->db, queries[i], answer)) {
            state.SkipWithError("storing an answer failed");
            return nullptr;
        }
    }
    return engine;
}

}  // namespace velmora::bench
