#pragma once

// The bare-SQL floor of a read: the statements a read from the base rows has to step, timed in
// the same run as the read itself, so a figure can be printed as a ratio that the machine's
// noise does not hide.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string_view>

#include "velmora/db/foundation/db.hpp"

namespace velmora::bench {

// Steps every row of `sql` (its values bound from `args`) on a reader, reading no column.
template <class... Args>
void step_all(db::Db& db, std::string_view sql, const Args&... args) {
    auto reader = db::read_connection(db);
    auto st = reader->prepare(sql);
    if (!st || !st->bind_all(args...))
        std::abort();
    for (;;) {
        auto more = st->step();
        if (!more)
            std::abort();
        if (!*more)
            break;
    }
}

// The mean time of `floor` over three runs, after one untimed run (as the read it stands beside
// is run once untimed), so that it is timed warm.
template <class Floor>
std::chrono::duration<double> floor_time(Floor&& floor) {
    using clock = std::chrono::steady_clock;
    constexpr int floor_runs = 3;
    floor();
    const auto floor_start = clock::now();
    for (int i = 0; i < floor_runs; ++i)
        floor();
    return (clock::now() - floor_start) / floor_runs;
}

// Times the floor (`floor_time`, before the read is timed, so neither disturbs the other's
// caches) and then `read` once per iteration, and leaves the counters "floor_ms" (the floor's
// mean time) and "vs_floor" (the read's mean time over the floor's).
template <class Read, class Floor>
void run_beside_floor(benchmark::State& state, Read&& read, Floor&& floor) {
    using clock = std::chrono::steady_clock;
    const auto floor_time = bench::floor_time(floor);
    read();
    std::chrono::duration<double> read_total{0};
    for (auto _ : state) {
        const auto start = clock::now();
        read();
        const auto took = clock::now() - start;
        read_total += took;
        state.SetIterationTime(std::chrono::duration<double>(took).count());
    }
    const auto n = static_cast<double>(state.iterations());
    if (n > 0 && floor_time.count() > 0) {
        state.counters["floor_ms"] = floor_time.count() * 1000;
        state.counters["vs_floor"] = read_total.count() / n / floor_time.count();
    }
}

}  // namespace velmora::bench
