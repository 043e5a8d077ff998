#include "velmora/api/records/comparison_records.hpp"

#include "velmora/api/records/records.hpp"
#include "velmora/api/records/view_records.hpp"

namespace velmora::api {

using nlohmann::json;

namespace {

json moves_json(std::span<const db::KeywordMove> moves) {
    return json_list(moves, keyword_move_json);
}

}  // namespace

json keyword_move_json(const db::KeywordMove& move) {
    json trend = json::array();
    for (const auto& place : move.trend)
        trend.push_back(optional_json(place));
    return json{{"trackedId", move.tracked_id},
                {"productId", move.product_id},
                {"queryId", move.query_id},
                {"text", move.text},
                {"country", move.country},
                {"platform", platform_json(move.platform)},
                {"before", optional_json(move.before)},
                {"now", optional_json(move.now)},
                {"change", optional_json(move.change)},
                {"trend", std::move(trend)}};
}

json overview_json(const engine::Overview& overview) {
    json spread = json_list(overview.spread, spread_row_json);
    json charts = json::array();
    for (const auto& spot : overview.charts)
        charts.push_back(chart_spot_json(spot));
    json rivals = json::array();
    for (const auto& change : overview.rivals)
        rivals.push_back(json{{"productId", change.product_id},
                              {"rivalId", change.rival_id},
                              {"app", store_app_json(change.app)},
                              {"what", change.what},
                              {"text", change.text},
                              {"day", change.day}});
    return json{{"entered", moves_json(overview.entered)},
                {"up", moves_json(overview.up)},
                {"down", moves_json(overview.down)},
                {"gone", moves_json(overview.gone)},
                {"leftTop", moves_json(overview.left_top)},
                {"spread", std::move(spread)},
                {"charts", std::move(charts)},
                {"rivals", std::move(rivals)},
                {"from", overview.from}};
}

json rival_side_json(const engine::RivalSide& side) {
    json charts = json::array();
    for (const auto& chart : side.charts)
        charts.push_back(json{{"category", chart.category},
                              {"name", chart.name},
                              {"free", optional_json(chart.free)},
                              {"grossing", optional_json(chart.grossing)},
                              {"paid", optional_json(chart.paid)},
                              {"checked", chart.checked},
                              {"median", optional_json(chart.median)}});
    return json{{"app", store_app_json(side.app)},
                {"rivalId", optional_json(side.rival_id)},
                {"page", store_page_json(side.page)},
                {"play", store_page_json(side.play)},
                {"ratingsMonth", optional_json(side.ratings_month)},
                {"ratingsYear", optional_json(side.ratings_year)},
                {"releases", side.releases},
                {"watchedDays", side.watched_days},
                {"charts", std::move(charts)},
                {"shared", side.shared},
                {"ahead", side.ahead}};
}

json shared_keyword_json(const engine::SharedKeyword& keyword) {
    return json{{"queryId", keyword.query_id},
                {"text", keyword.text},
                {"country", keyword.country},
                {"mine", keyword.mine},
                {"theirs", keyword.theirs},
                {"tracked", keyword.tracked},
                {"popularity", popularity_json(keyword.popularity)},
                {"difficulty", optional_json(keyword.difficulty)}};
}

}  // namespace velmora::api
