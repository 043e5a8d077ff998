#include "velmora/api/records/comparison_records.hpp"

#include "velmora/api/records/records.hpp"
#include "velmora/api/records/view_records.hpp"

namespace velmora::api {

using nlohmann::json;

namespace {

json moves_json(std::span<const db::KeywordMove> moves) {
    return json_list(moves, keyword_move_json);
}

void write_moves(JsonWriter& out, std::span<const db::KeywordMove> moves) {
    out.begin_array();
    for (const auto& move : moves) {
        out.begin_object();
        out.key("before").integer(move.before);
        out.key("change").integer(move.change);
        out.key("country").text(move.country);
        out.key("now").integer(move.now);
        out.key("platform").text(core::platform_text(move.platform));
        out.key("productId").integer(move.product_id);
        out.key("queryId").integer(move.query_id);
        out.key("text").text(move.text);
        out.key("trackedId").integer(move.tracked_id);
        out.key("trend").begin_array();
        for (const auto& place : move.trend)
            out.integer(place);
        out.end_array();
        out.end_object();
    }
    out.end_array();
}

// The overview's lists that are not moves, as their JSON values.
json charts_json(const engine::Overview& overview) {
    json charts = json::array();
    for (const auto& spot : overview.charts)
        charts.push_back(chart_spot_json(spot));
    return charts;
}
json rivals_json(const engine::Overview& overview) {
    json rivals = json::array();
    for (const auto& change : overview.rivals)
        rivals.push_back(json{{"productId", change.product_id},
                              {"rivalId", change.rival_id},
                              {"app", store_app_json(change.app)},
                              {"what", change.what},
                              {"text", change.text},
                              {"day", change.day}});
    return rivals;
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
    json charts = charts_json(overview);
    json rivals = rivals_json(overview);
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

std::string overview_text(const engine::Overview& overview, json::error_handler_t invalid) {
    JsonWriter out(invalid);
    out.begin_object();
    out.key("charts").value(charts_json(overview));
    out.key("down");
    write_moves(out, overview.down);
    out.key("entered");
    write_moves(out, overview.entered);
    out.key("from").text(overview.from);
    out.key("gone");
    write_moves(out, overview.gone);
    out.key("leftTop");
    write_moves(out, overview.left_top);
    out.key("rivals").value(rivals_json(overview));
    out.key("spread").begin_array();
    for (const auto& row : overview.spread)
        out.value(spread_row_json(row));
    out.end_array();
    out.key("up");
    write_moves(out, overview.up);
    out.end_object();
    return out.take();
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
