/*
 * Applies slowdowns to the running engine: the shared map changes under slowed_mutex, its text is
 * saved, and an event tells listeners the new state.
 */
#include "velmora/engine/checks/slowed_sources.hpp"

#include "velmora/db/checks/check_writes.hpp"
#include "velmora/engine/checks/jobs.hpp"
#include "velmora/engine/host/engine.hpp"
#include "velmora/engine/host/engine_status.hpp"

namespace velmora::engine {

// Writes the whole map each time, so a later save makes up for one that failed.
db::DbResult<void> save_slowed(db::Db& db, const SlowedMap& map) {
    return db::save_slowed_text(db, slowed_map_text(map));
}

void mark_slowed(Engine& engine, stores::JobSource source,
                 std::optional<std::int64_t> retry_after) {
    const std::int64_t now = engine.clock->now_secs();
    std::int64_t until = 0;
    {
        // Saving inside the lock keeps the stored texts in the order of the changes. The event
        // waits until the lock is released.
        std::lock_guard lock(engine.slowed_mutex);
        until = mark_slowed_entry(engine.slowed, source_name(source), now, retry_after);
        (void)save_slowed(*engine.db, engine.slowed);  // the next change stores it again
    }
    emit_event(engine,
               events::slowed(source_name(source), stores::job_source_label(source), until));
}

void clear_slowed(Engine& engine, stores::JobSource source) {
    {
        std::lock_guard lock(engine.slowed_mutex);
        auto it = engine.slowed.find(source_name(source));
        // A source that was not slowed costs no write and sends no event, which matters because
        // this runs after each successful job.
        if (it == engine.slowed.end())
            return;
        engine.slowed.erase(it);
        (void)save_slowed(*engine.db, engine.slowed);  // the next change stores it again
    }
    // A null until tells listeners that the pause is over.
    emit_event(
        engine,
        {{"type", "slowed"}, {"source", std::string(source_name(source))}, {"until", nullptr}});
}

}  // namespace velmora::engine
