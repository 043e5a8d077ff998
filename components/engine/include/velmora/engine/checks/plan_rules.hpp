#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmora/core/app_info.hpp"
#include "velmora/core/stores/chart_kind.hpp"

namespace velmora::engine {

// In a run the user asked for: more than 600 s since the last check; otherwise today is at
// least `days` days past the local day of the last check. Never checked is always due. `day_of`
// gives the local day of a Unix time.
bool due_by_days(bool manual, std::int64_t today, std::int64_t now,
                 std::optional<std::int64_t> last, std::int64_t days,
                 std::int64_t (*day_of)(std::int64_t));

// A followed developer: never checked; in a manual run more than 600 s ago; otherwise at most
// once a local day.
bool developer_due(bool manual, std::int64_t today, std::int64_t now,
                   std::optional<std::int64_t> last, std::int64_t (*day_of)(std::int64_t));

// A top-chart category: an id of exactly four bytes starting with 6 or 7.
bool is_chart_category(std::string_view id);

// The chart kind of an app's own list: paid when its price text holds a digit 1 to 9.
core::ChartKind chart_kind_for_price(const std::optional<std::string>& price);

// The first `limit` chart categories of a page, in page order.
std::vector<std::string> chart_categories(const core::AppInfo& page, std::size_t limit);

// A reach candidate: (country, word) and the day of its newest measurement.
struct ReachCandidate {
    std::string country;
    std::string word;
    std::optional<std::int64_t> last_day;
};

// Never measured first, then the oldest measurement, keeping the given order among equals; at
// most `limit`.
std::vector<ReachCandidate> pick_reach_candidates(std::vector<ReachCandidate> candidates,
                                                  std::size_t limit);

// Whether the review job reads the next feed page: the page was full (45 or more reviews) and,
// for an app that had reviews already, every review on it was new.
bool read_next_review_page(std::size_t page_size, std::size_t new_reviews, bool had_reviews);

}  // namespace velmora::engine
