/*
 * Turns one Play rank into JSON, where a missing total reads as 0 but a missing failure as null.
 */
#include "velmora/api/records/play_records.hpp"

#include "velmora/api/records/records.hpp"

namespace velmora::api {

// Of a failure, only its reason is passed on.
nlohmann::json play_rank_json(const db::PlayRank& rank) {
    return nlohmann::json{
        {"queryId", rank.query},
        {"rank", optional_json(rank.rank)},
        {"total", rank.total.value_or(0)},
        {"at", optional_json(rank.at)},
        {"before", optional_json(rank.before)},
        {"failure", rank.failure ? nlohmann::json(rank.failure->reason) : nlohmann::json(nullptr)}};
}

}  // namespace velmora::api
