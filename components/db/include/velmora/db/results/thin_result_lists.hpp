#pragma once

#include <cstdint>

#include "velmora/db/foundation/db.hpp"
#include "velmora/db/foundation/db_error.hpp"

namespace velmora::db {

// Result lists older than this many seconds are thinned.
inline constexpr std::int64_t kThinAfterSecs = 7'776'000;  // 90 days
// Of the old lists of a query, the last of each bucket of this width (from 1970-01-01 UTC) stays.
inline constexpr std::int64_t kThinBucketSecs = 604'800;  // 7 days

// In one write transaction: of each query's result lists older than 90 days before `now`,
// only the last row of each seven-day bucket stays (the last row of a query and a row followed
// by a young one always stay), and every kept row is rewritten so that the convention "an empty
// list is the same as the kept row before it" still gives the same lists. A failure rolls all
// of it back.
DbResult<void> thin_result_lists(Db& db, std::int64_t now);

}  // namespace velmora::db
