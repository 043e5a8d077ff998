#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "velmora/core/time/clock.hpp"
#include "velmora/db/foundation/db.hpp"
#include "velmora/db/foundation/db_error.hpp"

namespace velmora::db {

struct OpenOptions {
    // The clock every connection reads "now" from; must outlive the handle.
    const core::Clock* clock = &core::system_clock();
};

// True when the open must run the quick integrity check: the file exists (size above 0) and is
// either below 64 MiB or has a non-empty "-wal" file beside it.
bool integrity_check_due(const std::string& path);

// Opens the database at `path` (creating it when missing) and brings it up to date, in this
// order: when the integrity check is due, the schema version and "PRAGMA quick_check(1)" on a
// connection of their own that never copies the log into the file, so that a file that fails
// them (read with a log that is not its own, say) is left as it was, its log beside it; the
// writer; the schema version again. A version above the current one or below 0 is `TooNew` with
// the file left untouched, a quick check's answer other than "ok" is `Damaged`. Then WAL and
// synchronous "normal"; for a file of version 1 to 6 the safety copy "<name>.before-v7.db" beside
// it, written as "<name>.before-v7.part", checked as a backup is (`verify_backup`), synced and
// renamed into place (a copy already there from an interrupted upgrade is kept when it passes
// that check, with a warning in the log, and made again when it does not; a copy that cannot be
// made leaves no part of it behind and fails the open before any step); each pending schema step
// in a transaction of its own; the derived tables (`ensure_derived`: created when missing,
// rebuilt when their version differs); the writer's own count of the jobs' creation times, in
// its temporary schema (for the claim); the three readers; the start-up reset of the job queue.
// An SQLite "corrupt" or "not a database" failure anywhere in the open is `Damaged`.
DbResult<std::shared_ptr<Db>> open_db(std::string_view path, const OpenOptions& options = {});

}  // namespace velmora::db
