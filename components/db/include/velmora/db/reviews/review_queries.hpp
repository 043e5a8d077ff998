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

#include "velmora/core/stores/country_code.hpp"
#include "velmora/db/foundation/db.hpp"
#include "velmora/db/keywords/search_hits.hpp"
#include "velmora/db/library/store_apps.hpp"
#include "velmora/db/reviews/reviews.hpp"

namespace velmora::db {

// The review list filter; every field may be left out.
struct ReviewFilter {
    std::optional<core::CountryCode> country;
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

    bool operator==(const VersionCount&) const = default;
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

    bool operator==(const ReviewPage&) const = default;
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

// One page of an app's stored reviews that match `filter`, in its sort order (`offset` and
// `limit` as described on `ReviewFilter`), with the figures of all the matching reviews: their
// number, average and count per star, the day of the oldest, the 12 versions with the newest
// reviews and the topic counts (topics of the catalog only, most reviews first). An app without
// reviews, or an unknown app id, answers an empty page. Reads only, on one reader; fails with
// the statement's error.
DbResult<ReviewPage> list_reviews(Db& db, std::int64_t app_id, const ReviewFilter& filter);

// The topic counts of several apps side by side, in the order of `app_ids`. For each app:
// `read`, the reviews matching the filter without its stars and topic; `low`, those matching it
// without its topic; `counts`, per catalog topic, the reviews of `low` tagged with it. `topics`
// lists the catalog's topics, most counted over all the apps first (ties in catalog order), and
// each app's `counts` follows that order; `lang` is the filter's language or "en", `has_topics`
// whether that language has built-in topics. Reads only, on one reader. An unknown app id fails
// with NotFound; other failures are the statement's error.
DbResult<TopicCounts> review_topic_counts(Db& db, std::span<const std::int64_t> app_ids,
                                          const ReviewFilter& filter);

// The built-in "en" topics in table order, then every own topic as ("own:{id}", name).
DbResult<std::vector<CatalogTopic>> topic_catalog(Connection& connection);

}  // namespace velmora::db
