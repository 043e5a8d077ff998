#pragma once

#include <nlohmann/json_fwd.hpp>

#include "velmora/db/results/play_lists.hpp"

// The JSON form of a product's Google Play place for one query.
namespace velmora::api {

// {queryId, rank, total, at, before, failure}; `total` is 0 without a stored list, `failure` the
// reason text of a failure not older than the newest list.
nlohmann::json play_rank_json(const db::PlayRank& rank);

}  // namespace velmora::api
