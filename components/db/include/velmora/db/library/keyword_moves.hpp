#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velmora/core/stores/store.hpp"
#include "velmora/db/foundation/db.hpp"
#include "velmora/db/foundation/db_error.hpp"
#include "velmora/db/keywords/rank_state.hpp"

namespace velmora::db {

// A tracked keyword whose place moved between a baseline check and the latest answer's.
struct KeywordMove {
    std::int64_t tracked_id = 0;
    std::int64_t product_id = 0;
    std::int64_t query_id = 0;
    std::string text;
    std::string country;
    core::Platform platform = core::Platform::iphone;
    std::optional<std::uint32_t> before;  // the baseline place, when ranked
    std::optional<std::uint32_t> now;     // the rank in the latest answer, when it has one
    std::optional<std::int32_t> change;   // before - now (positive: moved up)
    std::vector<std::optional<std::int64_t>> trend;  // 30 days ending today: none, 0 or the rank

    bool operator==(const KeywordMove&) const = default;
};

// One move with the two places it was judged from.
struct KeywordMoveResult {
    KeywordMove move;
    RankState baseline;
    RankState newest;
};

// The tracked keywords of active products (of one product, or of all) whose App Store app is
// watched and whose place in the latest answer (its rank on the day that answer's check is stored
// under; for an answer kept without its day, the newest check) moved since the last check on or
// before today minus `days` (clamped to 0..3660; the first check on another day when all are
// later). A latest answer stored under a day not after that day has no move. No defined order.
DbResult<std::vector<KeywordMoveResult>> keyword_moves(Db& db, std::optional<std::int64_t> product,
                                                       std::int64_t days);

}  // namespace velmora::db
