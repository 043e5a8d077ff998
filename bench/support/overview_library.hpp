#pragma once

// The overview's library of the benchmarks: 5,000 tracked keywords with 90 days of checks.
#include <memory>
#include <string>

#include "support/bench_engine.hpp"
#include "support/library_rows.hpp"
#include "velmora/db/foundation/days.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::bench {

// The engine on a fresh data folder.
struct BenchEngine {
    velmora::testing::TempDir dir;
    std::shared_ptr<engine::Engine> engine = open_bench_engine(dir / "data");

    bool sql(const std::string& text) { return run_sql(*engine->db, text); }
};

// 5,000 tracked keywords with 90 days of checks each, the app ranked every day with a place
// that moves, the competitor on every third day: about a million rows, filled once for every
// benchmark of the program with the derived triggers off and the derived tables rebuilt after.
inline BenchEngine* overview_library() {
    static BenchEngine b;
    static const bool filled = [] {
        if (!b.engine)
            return false;
        const auto today = db::day_of(db::now_secs(b.engine->db->clock()));
        return fill_then_derive(
            *b.engine->db, library_sql(1) + keywords_sql(5'000, 5'000) +
                               daily_checks_sql(today - 89, today) +
                               "INSERT INTO ranks (query_id,app_id,day,rank) SELECT query_id,2,day,"
                               "1+((query_id*5+day)%60) FROM checks WHERE day%3=0;");
    }();
    return filled ? &b : nullptr;
}

}  // namespace velmora::bench
