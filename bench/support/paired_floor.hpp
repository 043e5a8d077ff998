#pragma once

// A read timed in pairs with its floor: each iteration runs the floor and then the read, so both
// meet the same load, and the ratio printed is the median of the pairs' ratios. On a busy machine
// a floor timed once before the read (as `run_beside_floor` does) can meet another load than the
// read, which moves the ratio either way by more than the read's own cost.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace velmora::bench {

namespace detail {

inline double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

}  // namespace detail

// Runs `floor` and `read` once untimed (warm), then in each iteration the floor and the read,
// each timed; the iteration's time is the read's. Leaves the counters "floor_ms" (the floor's
// median time) and "vs_floor" (the median of the read's time over the floor's, pair by pair).
template <class Read, class Floor>
void run_paired_with_floor(benchmark::State& state, Read&& read, Floor&& floor) {
    using clock = std::chrono::steady_clock;
    floor();
    read();
    std::vector<double> floors;
    std::vector<double> ratios;
    for (auto _ : state) {
        const auto floor_start = clock::now();
        floor();
        const auto start = clock::now();
        read();
        const auto end = clock::now();
        const double floor_s = std::chrono::duration<double>(start - floor_start).count();
        const double read_s = std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(read_s);
        floors.push_back(floor_s);
        if (floor_s > 0)
            ratios.push_back(read_s / floor_s);
    }
    if (!ratios.empty()) {
        state.counters["floor_ms"] = detail::median(floors) * 1000;
        state.counters["vs_floor"] = detail::median(ratios);
    }
}

}  // namespace velmora::bench
