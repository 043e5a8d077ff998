#pragma once

#include <cstdint>
#include <optional>

#include "velmora/db/foundation/db.hpp"
#include "velmora/engine/checks/slowed.hpp"
#include "velmora/stores/limit/job_source.hpp"

namespace velmora::engine {

class Engine;

// A job of the source was refused: the source waits 900, 3,600 or 14,400 s (by the refusals in
// a row) or the store's Retry-After when longer; the map is stored and "slowed" broadcast.
void mark_slowed(Engine& engine, stores::JobSource source, std::optional<std::int64_t> retry_after);

// A job of the source succeeded: its entry goes (stored, and "slowed" with until null
// broadcast); nothing happens for a source without an entry.
void clear_slowed(Engine& engine, stores::JobSource source);

// Stores the whole map under the settings key "slowed".
db::DbResult<void> save_slowed(db::Db& db, const SlowedMap& map);

}  // namespace velmora::engine
