/*
 * Stores the jobs before waking the workers, so the work is there when they look, and marks a run
 * active only if the enqueue returns a value; an empty list does nothing.
 */
#include "velmora/engine/checks/queue_jobs.hpp"

#include "velmora/engine/host/engine.hpp"
#include "velmora/engine/host/engine_status.hpp"

namespace velmora::engine {

ApiResult<void> queue_jobs(Engine& engine, const std::vector<db::NewJob>& jobs, db::RunChoice run) {
    if (jobs.empty())
        return {};
    auto joined = TRY(from_db(db::enqueue_jobs(*engine.db, jobs, run)));
    if (joined.has_value())
        engine.run_active.store(true);
    wake_workers(engine);
    emit_event(engine, events::progress());
    return {};
}

}  // namespace velmora::engine
