#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "velmora/db/foundation/connection.hpp"
#include "velmora/db/foundation/db_error.hpp"

namespace velmora::db {

// The schema version a current file has (SQLite's user_version).
inline constexpr std::int64_t kSchemaVersion = 7;

// The seven schema steps, in order: step i (element i-1) brings a file from version i-1 to i.
// Each is one batch of SQL text.
std::span<const std::string_view> schema_steps();

// Every ordinary table of the current schema (the full-text index `review_text` is not one:
// only its triggers write it). Code that builds statements from stored table names accepts only
// these.
std::span<const std::string_view> schema_tables();

// True when `table` is one of `schema_tables()`.
bool is_schema_table(std::string_view table);

// Runs the schema steps from `from` + 1 up to `to` (the current version unless told) on the
// writer, each in a
// transaction of its own: "BEGIN EXCLUSIVE", the step's text, the user version set to the step,
// "COMMIT" (and "ROLLBACK" if a transaction is still open). The first failure ends it: that step
// is rolled back and the file keeps the version of the last step that committed.
DbResult<void> upgrade_schema(Connection& writer, std::int64_t from,
                              std::int64_t to = kSchemaVersion);

}  // namespace velmora::db
