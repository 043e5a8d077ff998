#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <utility>

#include "velmora/api/records/json_writer.hpp"
#include "velmora/core/app_info.hpp"
#include "velmora/core/json/optional_json.hpp"
#include "velmora/core/stores/store.hpp"
#include "velmora/db/keywords/keyword_detail.hpp"
#include "velmora/db/keywords/rank_state.hpp"
#include "velmora/db/library/store_apps.hpp"
#include "velmora/db/results/reach.hpp"

// The one JSON form of each record that many operations answer with. Every key is present (an
// absent value is null, a number that is not finite is null), except in the tagged records
// `Popularity` and `RankState`, whose keys follow their state. Objects come out with their keys
// in ascending byte order.
namespace velmora::api {

nlohmann::json store_json(core::Store store);
nlohmann::json platform_json(core::Platform platform);

// {id, store, key, name, developer, icon, category}
nlohmann::json store_app_json(const db::StoreApp& app);
// The 28 fields of a store page, under the key `info` where a record carries one.
nlohmann::json app_info_json(const core::AppInfo& info);
// [{id, name}, …]
nlohmann::json categories_json(std::span<const core::Category> categories);
// {"state":"known","value":n} or {"state":"none"|"not_covered"|"waiting"}
nlohmann::json popularity_json(const db::Popularity& popularity);
// {value, fromRatings, fromNames} or null
nlohmann::json difficulty_json(const std::optional<db::Difficulty>& difficulty);
// [{app, rank, rating, ratings, inName, fromRatings, fromName}, …]
nlohmann::json top_apps_json(std::span<const db::TopApp> top);
// {"state":"ranked",rank,total} | {"state":"not_in_results",total} | {"state":"failed",last}
// | {"state":"never_checked"}
nlohmann::json rank_state_json(const db::RankState& rank);
// {queryId, text, country, platform, checkedAt, source, total, difficulty, popularity, top,
// countries, note, trackedId}
nlohmann::json query_info_json(const db::QueryInfo& info);
// [{country, rank, popularity, difficulty}, …]
nlohmann::json country_ranks_json(std::span<const db::KeywordCountry> countries);
// {letters, place, before, day} or null; `reach` is the newest reach row and the letters of the
// one before it.
nlohmann::json suggestion_json(
    const std::optional<std::pair<db::ReachRow, std::optional<std::int64_t>>>& reach);

// A 64-bit float as JSON: null when it is not finite.
nlohmann::json number_json(double value);
nlohmann::json number_json(const std::optional<double>& value);

// The items as a JSON array, each through `to_json`, in order.
template <class Items, class ToJson>
nlohmann::json json_list(const Items& items, ToJson&& to_json) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& item : items)
        list.push_back(to_json(item));
    return list;
}

// The same records written straight to a JSON text, for answers of many rows.
void write_store_app(JsonWriter& out, const db::StoreApp& app);
void write_popularity(JsonWriter& out, const db::Popularity& popularity);
void write_difficulty(JsonWriter& out, const std::optional<db::Difficulty>& difficulty);
void write_rank_state(JsonWriter& out, const db::RankState& rank);

// An optional value as JSON: null when absent.
using core::optional_json;

}  // namespace velmora::api
