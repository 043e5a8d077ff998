#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/core/app_info.hpp"
#include "velmora/db/foundation/db.hpp"
#include "velmora/db/keywords/rank_state.hpp"
#include "velmora/db/results/id_list.hpp"

namespace velmora::db {

// One App Store search answer as the check runner hands it in.
struct SearchAnswer {
    // The store's app records in result order (empty for shared answers).
    std::vector<core::AppInfo> apps;
    // The store ids in result order; when empty they are taken from the records'
    // keys.
    std::vector<std::uint64_t> ids;
    // "device" for an answer fetched here, "shared" for one taken from other
    // users' results.
    std::string source = "device";
    std::int64_t at = 0;
};

// One element of the `top` text of `latest`.
struct TopEntry {
    std::int64_t app_id = 0;
    std::optional<std::uint64_t> ratings;
    std::optional<double> rating;
};

// A watched App Store app whose place differs from the previous check (or, beside such a
// change, a product's own App Store app whose place stayed: `before` equals `now`).
struct RankChange {
    std::int64_t app = 0;
    RankState before;
    RankState now;

    bool operator==(const RankChange&) const = default;
};

// Stores one answer of a query in one write transaction: the apps, `latest`
// (with the local day its check is stored under), the day's check, the result
// list, the day's ranks of every watched App Store app; clears the failure note
// and finishes the job. Returns the watched apps whose place changed since the
// previous check and, when any did, also the products' own App Store apps whose
// place stayed (a competitor can pass a product that kept its place). NotFound
// when the query does not exist; nothing is stored on any error.
DbResult<std::vector<RankChange>> store_search_answer(
    Db& db, std::int64_t query_id, const SearchAnswer& answer,
    std::optional<std::int64_t> job_id = std::nullopt);

// The answer's ids, or when it carries none, the store ids of its records' keys
// in order.
std::vector<std::uint64_t> answer_ids(const SearchAnswer& answer);

// Rounds to the nearest whole number, halves to the even neighbour.
double round_half_even(double value);

// The difficulty of an answer of `id_count` ids for the normalised keyword;
// nothing when the answer carries fewer records than min(id_count, 10).
std::optional<Difficulty> answer_difficulty(std::span<const core::AppInfo> apps,
                                            std::size_t id_count, std::string_view keyword_norm);

// The `top` text of `latest`: [[app id, rating count or null, average or null],
// ...].
std::string top_entries_json(std::span<const TopEntry> entries);

// Whether a stored result list stands for "the same as the list before": an
// empty blob of an answer that had results. An answer without results (total 0)
// is an empty list of its own.
bool result_list_unchanged(std::int64_t total, std::span<const std::uint8_t> apps);

// The store ids of each stored result list, oldest first, with an unchanged
// list read as the newest list before it that was stored in full (empty when
// there is none).
struct StoredResultList {
    std::int64_t at = 0;
    std::int64_t total = 0;
    IdList apps;
};
std::vector<std::vector<std::uint64_t>> resolve_result_lists(
    std::span<const StoredResultList> oldest_first);

}  // namespace velmora::db
