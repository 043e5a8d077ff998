#pragma once

#include <vector>

#include "velmora/db/foundation/queue.hpp"
#include "velmora/engine/host/api_error.hpp"

namespace velmora::engine {

class Engine;

// Hands jobs to the queue in one transaction, wakes the source workers and broadcasts
// "progress". An empty list does nothing at all. A storage failure queues nothing, wakes
// nobody and sends nothing. An enqueue that opens or joins a run marks the run active, so that
// even a run of a single job ends with its alerts and one "finished".
ApiResult<void> queue_jobs(Engine& engine, const std::vector<db::NewJob>& jobs, db::RunChoice run);

}  // namespace velmora::engine
