#pragma once

// What moved lately, for one product or the whole library: the rank spread of each released
// app, the tracked keywords that moved since a start day sorted into five lists, the
// competitors' page news and today's top-chart places. Reads storage only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velmora/db/keywords/rank_spread.hpp"
#include "velmora/db/keywords/rank_state.hpp"
#include "velmora/db/library/change_texts.hpp"
#include "velmora/db/library/keyword_moves.hpp"
#include "velmora/db/results/charts.hpp"
#include "velmora/engine/host/api_error.hpp"

namespace velmora::engine {

class Engine;

// `days` is taken within ±36,500 so no day arithmetic can overflow.
inline constexpr std::int64_t kMaxOverviewDays = 36'500;

struct Overview {
    std::vector<db::KeywordMove> entered;   // into the top 10
    std::vector<db::KeywordMove> up;        // better, not crossing the top-10 line
    std::vector<db::KeywordMove> down;      // worse, not crossing it
    std::vector<db::KeywordMove> gone;      // ranked at the start, no longer ranked
    std::vector<db::KeywordMove> left_top;  // left the top 10, still ranked
    std::vector<db::SpreadRow> spread;
    std::vector<db::ChartSpot> charts;
    std::vector<db::RivalChange> rivals;
    std::string from;  // today − days, "%Y-%m-%d"
};

// The list a move belongs in, from its baseline and newest states; none when it is in no list.
enum class MoveList { entered, up, down, gone, left_top };
std::optional<MoveList> move_list(const db::RankState& baseline, const db::RankState& newest);

// Larger |change| first (none counts as 0), then the better current rank (none counts as 999);
// stable.
void sort_moves(std::vector<db::KeywordMove>& moves);

ApiResult<Overview> build_overview(Engine& engine, std::optional<std::int64_t> product,
                                   std::int64_t days);

}  // namespace velmora::engine
