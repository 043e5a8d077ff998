#pragma once

// The review statements' own pieces, shared by the review sources: the select and its row
// reader (tied to its column order), the filter's conditions and the search text's match query.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "velmora/db/foundation/db_error.hpp"
#include "velmora/db/foundation/statement.hpp"
#include "velmora/db/keywords/search_hits.hpp"
#include "velmora/db/reviews/review_queries.hpp"
#include "velmora/db/reviews/reviews.hpp"

namespace velmora::db {

// The review select; callers add their WHERE, ORDER BY and LIMIT.
inline constexpr std::string_view kReviewSelect =
    "SELECT r.id,r.app_id,r.country,r.stars,r.title,r.body,r.version,r.at,r.lang,r.seen_at,"
    "(SELECT group_concat(topic) FROM review_topics t WHERE t.review_id=r.id) FROM reviews r";

// Maps one row of the review select; `now` (Unix seconds, from the connection's clock) decides
// whether the review is new.
DbResult<ReviewRow> read_review_row(Statement& row, std::int64_t now);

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

// One row of the global search's review query as a hit of kind "review".
DbResult<SearchHit> read_review_hit(Statement& row);

}  // namespace velmora::db
