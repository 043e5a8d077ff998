#pragma once

#include "velmora/db/foundation/db.hpp"

namespace velmora::db {

// Whether the newest run is still open (it has no finish time). False when there has never been
// a run. The workers ask this after every job, so it reads one row and nothing of the queue.
DbResult<bool> newest_run_open(Db& db);

}  // namespace velmora::db
