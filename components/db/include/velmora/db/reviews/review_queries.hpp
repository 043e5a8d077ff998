#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "velmora/db/foundation/db.hpp"
#include "velmora/db/keywords/search_hits.hpp"
#include "velmora/db/library/store_apps.hpp"
#include "velmora/db/reviews/reviews.hpp"

namespace velmora::db {

// The review list filter; every field may be left out.
struct ReviewFilter {
    std::optional<std::string> country;
    std::vector<std::int64_t> stars;
    std::optional<std::string> version;
    std::optional<std::string> topic;
    std::optional<std::string> lang;
    std::optional<std::string> text;
    // "oldest", "highest", "lowest"; anything else is newest first.
    std::optional<std::string> sort;
    std::int64_t offset = 0;
    // Below 1 means 50; at most 5000 rows are listed.
    std::int64_t limit = 0;
    // Only the app's N most recent reviews.
    std::optional<std::int64_t> newest;
};

struct VersionCount {
    std::string version;
    std::int64_t count = 0;
    double average = 0;
};

struct TopicCount {
    std::string id;
    std::string name;
    std::int64_t count = 0;
    bool own = false;

    bool operator==(const TopicCount&) const = default;
};

// One page of an app's reviews with the figures of every review the filter matches.
struct ReviewPage {
    std::vector<ReviewRow> rows;
    std::int64_t total = 0;
    std::optional<double> average;
    // Five stars first, one star last.
    std::array<std::int64_t, 5> stars{};
    std::optional<std::string> since;
    std::vector<VersionCount> versions;
    std::vector<TopicCount> topics;
};

struct AppTopicCounts {
    StoreApp app;
    std::int64_t read = 0;
    std::int64_t low = 0;
    std::vector<std::int64_t> counts;
};

// Topic counts of several apps side by side.
struct TopicCounts {
    std::vector<TopicCount> topics;
    std::vector<AppTopicCounts> apps;
    std::string lang;
    bool has_topics = false;
};

// One countable topic: (id, name).
struct CatalogTopic {
    std::string id;
    std::string name;

    bool operator==(const CatalogTopic&) const = default;
};

// The conditions of a filter for one app, joined by " AND ", with the values of their "?".
struct ReviewConditions {
    std::string sql;
    std::vector<std::variant<std::int64_t, std::string>> params;
};
ReviewConditions review_conditions(const ReviewFilter& filter, std::int64_t app_id);

// The FTS5 query that finds every word of the text as the start of a token; empty when the text
// holds no word.
std::string review_match_query(std::string_view text);

// The ORDER BY text of a sort, the page size of a limit and the skip of an offset.
std::string_view review_order(const std::optional<std::string>& sort);
std::int64_t review_page_size(std::int64_t limit);
std::int64_t review_page_skip(std::int64_t offset);

DbResult<ReviewPage> list_reviews(Db& db, std::int64_t app_id, const ReviewFilter& filter);

DbResult<TopicCounts> review_topic_counts(Db& db, std::span<const std::int64_t> app_ids,
                                          const ReviewFilter& filter);

// The built-in "en" topics in table order, then every own topic as ("own:{id}", name).
DbResult<std::vector<CatalogTopic>> topic_catalog(Connection& connection);

// One row of the global search's review query as a hit of kind "review".
DbResult<SearchHit> read_review_hit(Statement& row);

}  // namespace velmora::db
