#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "velmora/db/foundation/connection.hpp"
#include "velmora/db/foundation/db_error.hpp"

namespace velmora::db {

// Derived tables: summaries of the base tables that the busiest reads use instead of walking
// the rows they summarise. They live beside the schema's tables but are no part of its steps
// (a file keeps its user version); their shape has its own version, stored in the settings
// table under `kDerivedVersionKey`. Triggers stored in the file keep them equal to their
// recomputation from the base tables under every writer of the file (for `INSERT OR REPLACE`
// on a table that a summary counts, only with `recursive_triggers` on, which every connection
// of ours sets).
//
//   keyword_trends         one row per tracked row: the product's App Store app and, for the
//                          32 days that end on the newest day its query was checked or the app
//                          ranked (`last_day`), a bit mask of the days checked and of the days
//                          ranked (bit i: `last_day` - i), the ranks newest first, the
//                          totals of the two newest checks of those days and those of the
//                          checks after them, newest first; and the day the search's latest
//                          answer was stored under (`latest_day`)
//   product_keyword_uses   per product, keyword and device: how many tracked rows use them
//   product_figures        per product with a tracked row: distinct keywords and, per device,
//                          the number of keywords tracked on it
//   review_figures         per app, country, language, version and stars: count, oldest and
//                          newest review time
//   review_topic_figures   per app, country, language, version, stars and topic: count
//   job_counts             per job source, searches apart from the other kinds: how many jobs
//                          are queued or running
//   list_places            one row per tracked row: its search's newest stored result list
//                          (`newest`, the time of its newest row) and the product's App Store
//                          key in the lists' form (`key`: its id bytes, NULL without an app or
//                          for a key that is not 1 to 18 digits); of the runs of lists (a list
//                          stored in full and the rows after it that repeat it) whose last row
//                          is less than `kListPlaceSpanSecs` older than the newest row, the
//                          newest whose list holds those bytes: the time of its list
//                          (`list_at`), of its last row (`last_at`) and that row's total. The
//                          bytes may stand in a list without the key being one of its ids (the
//                          end of a longer id): a reader checks the list.
//   keyword_days           per search that a product with an App Store app tracks, and that
//                          app: the checks of the `kCheckDaySpan` days that end on the search's
//                          newest check and the newest check before those days (so a window's
//                          baseline check is found among them whenever the window starts within
//                          the span), each with its total and the app's rank that day (NULL
//                          when it held none)
inline constexpr std::int64_t kDerivedVersion = 10;
inline constexpr std::string_view kDerivedVersionKey = "derived_version";

// How many days a trend row keeps: enough for a 30-day window that ends today.
inline constexpr int kTrendDays = 32;

// How many days the kept checks of a search reach back from its newest check: enough for a
// 90-day window whose newest check is at most ten days old.
inline constexpr std::int64_t kCheckDaySpan = 100;

// How far back from a search's newest result list a place row looks: enough for a 90-day window
// that ends within a month of it.
inline constexpr std::int64_t kListPlaceSpanSecs = 120 * 86'400;

// The derived tables, in creation order.
std::span<const std::string_view> derived_tables();

// True when `name` is a derived table.
bool is_derived_table(std::string_view name);

// Every index and trigger the derived step creates, by name.
std::span<const std::string_view> derived_objects();

// The rows a derived table holds when it is exact, recomputed from the base tables, ordered as
// `SELECT * FROM table ORDER BY` its key orders them: the text of a SELECT whose columns are the
// table's columns. Empty for a name that is not a derived table.
std::string derived_recompute_sql(std::string_view table);

// The key columns of a derived table, as an ORDER BY list.
std::string_view derived_key(std::string_view table);

// At open, on the writer and after the schema steps: creates every derived table, index and
// trigger that is missing (IF NOT EXISTS), and when the stored derived version is missing or
// differs from `kDerivedVersion`, or an object was missing, drops them all and rebuilds them from
// the base tables in one transaction. The writer must not be inside a transaction.
DbResult<void> ensure_derived(Connection& writer);

// Drops and rebuilds every derived object from the base tables and stores the derived version,
// in one exclusive transaction of its own.
DbResult<void> rebuild_derived(Connection& writer);

}  // namespace velmora::db
