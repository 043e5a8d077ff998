#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/core/stores/store_records.hpp"
#include "velmora/db/foundation/db.hpp"

namespace velmora::db {

// A product's or competitor's Google Play app that entered, left or moved in the results.
struct PlayMove {
    std::int64_t app = 0;
    std::optional<std::int64_t> before;
    std::optional<std::int64_t> now;

    bool operator==(const PlayMove&) const = default;
};

// One stored Google Play answer.
struct PlayList {
    std::int64_t at = 0;
    std::int64_t total = 0;
    std::string apps;
};

// When a query's Google Play check failed last.
struct PlayFailure {
    std::int64_t at = 0;
    std::string reason;

    bool operator==(const PlayFailure&) const = default;
};

// An app's Google Play place for one query.
struct PlayRank {
    std::int64_t query = 0;
    std::optional<std::int64_t> rank;
    std::optional<std::int64_t> total;
    std::optional<std::int64_t> at;
    std::optional<std::int64_t> before;
    std::optional<PlayFailure> failure;
};

// Stores a Google Play answer and returns the moves of the Google Play apps of the products
// that track the query and of their competitors. Shared answers upsert no apps.
DbResult<std::vector<PlayMove>> store_play_list(Db& db, std::int64_t query_id, std::int64_t at,
                                                std::string_view source,
                                                std::span<const core::PlaySearchEntry> hits);

// Notes that the query's Google Play check failed now.
DbResult<void> store_play_failure(Db& db, std::int64_t query_id, std::string_view reason);

// The app's Google Play places for each query, in the given order.
DbResult<std::vector<PlayRank>> read_play_ranks(Db& db, std::int64_t app_id,
                                                std::span<const std::int64_t> query_ids);

// The time of the query's newest Google Play answer.
DbResult<std::optional<std::int64_t>> last_play_list_at(Db& db, std::int64_t query_id);

}  // namespace velmora::db
