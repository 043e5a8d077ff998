#pragma once

#include <nlohmann/json_fwd.hpp>
#include <span>
#include <vector>

#include "velmora/api/dispatch/args.hpp"
#include "velmora/db/results/ratings.hpp"
#include "velmora/db/reviews/review_queries.hpp"

// The review filter as an argument, and the JSON forms of review pages, topic counts and
// ratings.
namespace velmora::api {

// The `filter` argument: an object read key by key, or an array of up to ten values in the
// order country, stars, version, topic, lang, text, sort, offset, limit, newest. Null and every
// other value are refused with the reader's reason as detail (no argument name in front). The
// short orders "low" and "high" read as "lowest" and "highest".
engine::ApiResult<db::ReviewFilter> review_filter_from_json(const nlohmann::json& value);

// {id, appId, country, stars, title, body, version, at, lang, topics, isNew}
nlohmann::json review_row_json(const db::ReviewRow& row);
// {id, name, count, own}
nlohmann::json topic_count_json(const db::TopicCount& topic);
// {rows, total, average, stars, since, versions, topics}
nlohmann::json review_page_json(const db::ReviewPage& page);
// {topics, apps, lang, hasTopics}
nlohmann::json topic_counts_json(const db::TopicCounts& counts);
// {total, countries, newPerDay, from, stars}
nlohmann::json ratings_summary_json(const db::RatingsSummary& summary);
// [{day, average, count}, …]
nlohmann::json rating_days_json(std::span<const db::RatingDay> days);

}  // namespace velmora::api
