#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/core/stores/country_code.hpp"
#include "velmora/core/stores/store_records.hpp"
#include "velmora/db/foundation/db.hpp"

namespace velmora::db {

// One review as a store client read it (`time` is an RFC 3339 date-time as the store wrote it).
using core::StoreReview;

// One stored review as read back.
struct ReviewRow {
    std::int64_t id = 0;
    std::int64_t app_id = 0;
    std::string country;
    std::int64_t stars = 0;
    std::string title;
    std::string body;
    std::optional<std::string> version;
    std::int64_t at = 0;
    std::string lang;
    std::vector<std::string> topics;
    // Fewer than 3 stars and written in the last 3 days.
    bool is_new = false;

    bool operator==(const ReviewRow&) const = default;
};

// What storing a batch of reviews did.
struct StoredReviews {
    // The newly stored reviews with fewer than 3 stars, in batch order.
    std::vector<ReviewRow> rows;
    // How many reviews were newly stored, and their ids in batch order.
    std::int64_t inserted = 0;
    std::vector<std::int64_t> ids;
    // No review of this app in this country was stored before the batch.
    bool first = false;
};

// Stores the batch once per review key and app, deciding each new review's language and tagging
// its built-in and own topics, in one write transaction.
DbResult<StoredReviews> store_reviews(Db& db, std::int64_t app_id, core::CountryCode country,
                                      std::span<const StoreReview> batch);

// How many reviews of the app are stored for the country.
DbResult<std::int64_t> count_reviews(Db& db, std::int64_t app_id, core::CountryCode country);

// One review read with the review select on the caller's connection.
DbResult<ReviewRow> review_by_id(Connection& connection, std::int64_t review_id);

// The language of a review: `base` is the country's language, `words` the review text's words
// and `text` the title and body as stored.
std::string review_language(std::string_view base, std::span<const std::string> words,
                            std::string_view text);

// " w1 w2 ... wn ": the text a review's own topics are matched in.
std::string own_topic_haystack(std::span<const std::string> words);

// Whether one of the topic's words starts a word of the haystack.
bool own_topic_matches(std::string_view haystack, std::span<const std::string> topic_words);

}  // namespace velmora::db
