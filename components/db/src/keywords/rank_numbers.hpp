#pragma once

#include <cstdint>
#include <limits>

#include "velmora/db/foundation/db_error.hpp"
#include "velmora/db/keywords/rank_state.hpp"

namespace velmora::db {

// Ranks and totals as stored (64-bit) turned into a rank state's 32-bit numbers; a value out of
// that range is a storage error, not a silently cut number.
inline DbResult<std::uint32_t> rank_number(std::int64_t value) {
    if (value < 0 || value > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(DbError::statement("a rank or total is out of range"));
    return static_cast<std::uint32_t>(value);
}

inline DbResult<RankState> ranked_state(std::int64_t rank, std::int64_t total) {
    auto r = TRY(rank_number(rank));
    auto n = TRY(rank_number(total));
    return RankState::ranked(r, n);
}

inline DbResult<RankState> not_in_results_state(std::int64_t total) {
    auto n = TRY(rank_number(total));
    return RankState::not_in_results(n);
}

}  // namespace velmora::db
