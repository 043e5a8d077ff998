#pragma once

#include "velmora/db/db.hpp"
#include "velmora/db/db_error.hpp"

namespace velmora::db {

// The start-up reset, before any job is claimed: every running job (cut off by the end of the
// process) is queued again with its attempt given back (not below 0), and every open run without
// jobs is finished now. One write transaction.
DbResult<void> reset_jobs(Db& db);

}  // namespace velmora::db
