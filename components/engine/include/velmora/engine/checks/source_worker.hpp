#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>

#include "velmora/db/foundation/queue.hpp"
#include "velmora/stores/limit/job_source.hpp"

namespace velmora::engine {

class Engine;

// The worker of one job source: claims the source's due jobs by aged priority, one at a time
// and at most three across all sources, runs and settles them, and announces the end of a run.
// Every wait is a timed wait on the engine's clock that a wake-up or the stop ends early; the
// worker ends at the end of a wait once the engine is stopping (never in the middle of a job).
void run_source_worker(const std::shared_ptr<Engine>& engine, stores::JobSource source,
                       std::stop_token stop);

// One turn of a worker without its wait: claims, runs and settles at most one job, and answers
// how many seconds the worker then waits (0: it goes on at once).
std::int64_t worker_turn(Engine& engine, stores::JobSource source, std::stop_token stop = {});

// Whether the worker of `source` is in the wait that follows a job that found no connection:
// from the end of that turn to the start of its next.
bool waits_after_offline(const Engine& engine, stores::JobSource source);

// One worker turn's claim: the next due job of the source, none, or the storage error.
db::DbResult<std::optional<db::Job>> take_job(Engine& engine, stores::JobSource source);

// After a lookup job of `country`: the free and grossing charts of the first chart category of
// each own app tracked there that has no place in today's grossing chart yet.
void queue_category_charts(Engine& engine, std::string_view country);

// After every job: when the newest run is no longer open and a worker had seen it open, sends
// the alerts and broadcasts "finished" (exactly once per run); otherwise notes an open run.
void check_run_end(Engine& engine);

// The durations kept per source.
inline constexpr std::size_t kJobTimesKept = 20;

// Installs the workers, planning and alert sending as the engine's hooks.
void install_check_hooks(Engine& engine);

}  // namespace velmora::engine
