#pragma once

#include <cstdint>
#include <optional>

#include "velmora/db/foundation/connection.hpp"
#include "velmora/db/foundation/db_error.hpp"

namespace velmora::db {

// Has the writer keep how many jobs were created at each time, in its temporary schema (never in
// the file), kept up by triggers on every job it adds, removes or re-dates. Call it once the
// schema is in its final shape and before any statement runs on the connection: it changes the
// connection's schema.
DbResult<void> keep_job_ages(Connection& writer);

// The oldest creation time of any job in the queue (none when it is empty), as
// `SELECT min(created_at) FROM jobs` answers it. On a connection that keeps the count, read
// from there; what other connections commit is not seen by its triggers, so the count is read
// again from the table whenever the file's data version says another connection has committed
// since it was last read. Changes no schema, so it may run while a statement is being stepped.
DbResult<std::optional<std::int64_t>> oldest_job_time(Connection& conn);

}  // namespace velmora::db
