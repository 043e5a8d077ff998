#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "velmora/core/pages/page_diff.hpp"
#include "velmora/db/foundation/db.hpp"
#include "velmora/db/library/developers.hpp"
#include "velmora/db/results/chart_writes.hpp"
#include "velmora/db/results/play_lists.hpp"
#include "velmora/db/results/search_answers.hpp"
#include "velmora/db/reviews/reviews.hpp"
#include "velmora/engine/checks/alert_rules.hpp"

namespace velmora::engine {

class Engine;

// The App Store place a stored rank state stands for.
RankPlace rank_place(const db::RankState& state);

// After an App Store answer was stored: entered_top, left_top, moved, left_results and
// rival_passed for the live products that track the query.
db::DbResult<void> detect_rank_alerts(Engine& engine, std::int64_t query_id,
                                      std::string_view keyword, std::string_view country,
                                      const std::vector<db::RankChange>& changes);

// After a Google Play list was stored: the four rank events on Google Play.
db::DbResult<void> detect_play_alerts(Engine& engine, std::int64_t query_id,
                                      std::string_view keyword, std::string_view country,
                                      const std::vector<db::PlayMove>& changes);

// After a page or lookup was saved: rating_drop (only with both ratings) and rival_changed.
db::DbResult<void> detect_page_alerts(Engine& engine, std::int64_t app_id, std::string_view country,
                                      std::optional<double> previous, std::optional<double> now,
                                      const std::vector<core::PageChange>& changes);

// After new low reviews were stored: low_review for those of the last four days.
db::DbResult<void> detect_review_alerts(Engine& engine, std::int64_t app_id,
                                        const std::vector<db::ReviewRow>& reviews);

// After a chart was stored: entered_chart for watched apps new in a chart read before.
db::DbResult<void> detect_chart_alerts(Engine& engine, std::string_view kind,
                                       std::string_view category, std::string_view country,
                                       const std::vector<db::WatchedChartPlace>& entries);

// After a followed developer's app list was updated.
db::DbResult<void> detect_developer_alerts(Engine& engine, std::string_view developer_id,
                                           const db::DeveloperAppChanges& changes);

// After a keyword's reach was measured on a later day than the one before.
db::DbResult<void> detect_suggest_alerts(Engine& engine, std::string_view keyword,
                                         std::string_view country,
                                         std::optional<std::int64_t> previous,
                                         std::optional<std::int64_t> today);

}  // namespace velmora::engine
