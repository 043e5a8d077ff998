#pragma once

// The workers' small writes while a long operation runs: a thread that commits one settings
// change after another until it is stopped, timing each commit, so a benchmark can report how
// long the operation kept the writer from them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string>
#include <thread>

#include "velmora/db/foundation/db.hpp"

namespace velmora::bench {

class WriterLoad {
  public:
    // Starts committing at once, pausing `pause` between two commits.
    explicit WriterLoad(db::Db& db, std::chrono::milliseconds pause = std::chrono::milliseconds(0))
        : thread_([this, &db, pause](std::stop_token stop) { run(db, pause, stop); }) {}
    ~WriterLoad() { stop(); }
    WriterLoad(const WriterLoad&) = delete;
    WriterLoad& operator=(const WriterLoad&) = delete;

    // Stops and waits for the thread; the figures below are final afterwards.
    void stop() {
        thread_.request_stop();
        if (thread_.joinable())
            thread_.join();
    }
    // The longest time one successful commit took, in milliseconds.
    double longest_stall_ms() const { return longest_ms_; }
    // How many commits went through.
    double commits() const { return commits_; }

  private:
    void run(db::Db& db, std::chrono::milliseconds pause, const std::stop_token& stop) {
        using Clock = std::chrono::steady_clock;
        std::int64_t i = 0;
        while (!stop.stop_requested()) {
            const auto start = Clock::now();
            auto r = db::write_transaction(db, [&](db::WriteTx& w) {
                return w.run(
                    "INSERT INTO settings (key,value) VALUES (?1,'x') ON CONFLICT "
                    "DO UPDATE SET value=excluded.value",
                    "bench-" + std::to_string(i++ % 100));
            });
            if (r) {
                longest_ms_ = std::max(
                    longest_ms_,
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                commits_ += 1;
            }
            if (pause.count() > 0)
                std::this_thread::sleep_for(pause);
        }
    }

    double longest_ms_ = 0;
    double commits_ = 0;
    std::jthread thread_;
};

// What the writer went through while the operations of a benchmark ran.
struct WriterStalls {
    double longest_ms = 0;
    double commits = 0;
};

// Runs `operation()` (answering whether it worked) once an iteration while a WriterLoad commits
// beside it on `db`; the first failure skips the rest with "`what` failed".
template <class Operation>
WriterStalls run_beside_writer(benchmark::State& state, db::Db& db, const char* what,
                               Operation&& operation) {
    WriterStalls stalls;
    for (auto _ : state) {
        WriterLoad writer(db);
        const bool done = operation();
        writer.stop();
        stalls.longest_ms = std::max(stalls.longest_ms, writer.longest_stall_ms());
        stalls.commits += writer.commits();
        if (!done) {
            state.SkipWithError((std::string(what) + " failed").c_str());
            break;
        }
    }
    return stalls;
}

}  // namespace velmora::bench
