#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "velmora/core/stores/country_code.hpp"
#include "velmora/core/stores/store.hpp"
#include "velmora/db/foundation/db.hpp"
#include "velmora/db/foundation/db_error.hpp"

namespace velmora::db {

// What tracking keywords did.
struct TrackResult {
    // Ids of the tracked rows added, in the order they were added.
    std::vector<std::int64_t> tracked;
    // The texts (as passed) of which at least one country was tracked already; ascending, once
    // each.
    std::vector<std::string> already;
    // The query of every (text, country) pair that has no answer from today, in pair order.
    std::vector<std::int64_t> queries;
    // The undo entry, when a row was added.
    std::optional<std::int64_t> undo;
};

// One query the checks have to search.
struct QueryToCheck {
    std::int64_t query_id = 0;
    // Every unpaused product that tracks it is an idea.
    bool ideas_only = false;
    // Time of the latest answer; none when never checked.
    std::optional<std::int64_t> checked_at;
};

// Tracks every text in every country for the product on the device, in one write transaction.
// The countries join the product's country list first. `by` is the author ("you", an AI client's
// name, "import").
DbResult<TrackResult> track_keywords(Db& db, std::int64_t product,
                                     std::span<const std::string> texts,
                                     std::span<const core::CountryCode> countries,
                                     core::Platform platform, std::string_view by);

// Tracks the keywords of the given tracked rows in more countries, for the first row's product on
// the first row's device, by "you".
DbResult<TrackResult> copy_tracked_keywords(Db& db, std::span<const std::int64_t> tracked_ids,
                                            std::span<const core::CountryCode> countries);

// Removes tracked rows with an undo entry, and drops the queued searches of the queries this
// left untracked. Returns the undo entry's id. Ids that name no tracked row are passed over;
// when none does: NotFound, and nothing logged.
DbResult<std::int64_t> untrack_keywords(Db& db, std::span<const std::int64_t> tracked_ids,
                                        std::string_view by);

// Every query that an unpaused product tracks: those of non-idea products first, then by product
// position and the oldest tracked row.
DbResult<std::vector<QueryToCheck>> queries_to_check(Db& db);

// The queries a product tracks.
DbResult<std::set<std::int64_t>> product_query_ids(Db& db, std::int64_t product);

// The normalised texts a product tracks in a country, on any device.
DbResult<std::unordered_set<std::string>> tracked_norms(Db& db, std::int64_t product,
                                                        core::CountryCode country);

// The query of each tracked row, in order; ids without a row are skipped.
DbResult<std::vector<std::int64_t>> tracked_query_id(Db& db,
                                                     std::span<const std::int64_t> tracked_ids);

}  // namespace velmora::db
