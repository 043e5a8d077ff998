/*
 * Turns comparisons of keyword places, and of an app with its rivals, into JSON. An overview has
 * two forms: overview_json builds a tree of json values, while overview_text writes straight into
 * a JsonWriter, where write_moves copies a move in whole from plain_move_text when it can. The
 * tree's objects keep their keys sorted, so the text methods write their keys by hand in that same
 * alphabetical order. A member added to one form has to go into the other, and for a move into
 * both paths of write_moves.
 */
#include "velmora/api/records/comparison_records.hpp"

#include <array>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

#include "velmora/api/records/records.hpp"
#include "velmora/api/records/view_records.hpp"

namespace velmora::api {

using nlohmann::json;

namespace {

// The tree form of the list that write_moves writes as text.
json moves_json(std::span<const db::KeywordMove> moves) {
    return json_list(moves, keyword_move_json);
}

// A move as JSON text, written into `buffer`, when its texts are plain (`JsonWriter::is_plain`)
// and it fits; 0 (and nothing written) otherwise.
std::size_t plain_move_text(const db::KeywordMove& move, std::span<char> buffer) {
    // The lambdas below copy without checking for room, so the bound has to be settled before the
    // first byte is written. Zero can stand for a refusal because a written move holds at least
    // its keys and brackets.
    const std::string_view platform = core::platform_text(move.platform);
    // The keys, quotes, commas and brackets take 113 bytes; each number at most 20 and a comma.
    const std::size_t most = 113 + 6 * 20 + move.country.size() + platform.size() +
                             move.text.size() + 21 * move.trend.size();
    // With a country of 2 bytes, a platform of 3, a keyword of 12 and 30 trend places, most is 113
    // + 120 + 17 + 630 = 880, which fits a buffer of 2048. With 90 places it is 2140 and the move
    // is refused, even if its real text would be shorter.
    if (most > buffer.size() || !JsonWriter::is_plain(move.country) ||
        !JsonWriter::is_plain(platform) || !JsonWriter::is_plain(move.text))
        return 0;
    char* w = buffer.data();
    const auto put = [&w](std::string_view text) {
        std::memcpy(w, text.data(), text.size());
        w += text.size();
    };
    // put_integer returns the position after what it wrote, which becomes the next write position;
    // an empty value comes out as null.
    const auto number = [&w](std::optional<std::int64_t> value) {
        w = JsonWriter::put_integer(w, value);
    };
    // Brings the optional numbers to the type that number takes, and keeps an empty one empty
    // rather than reading through it.
    const auto wide = [](const auto& value) -> std::optional<std::int64_t> {
        if (!value)
            return std::nullopt;
        return static_cast<std::int64_t>(*value);
    };
    // The quotes around a text belong to the literals on either side of it, so a change to any
    // literal here also changes the 113 bytes counted above.
    put("{\"before\":");
    number(wide(move.before));
    put(",\"change\":");
    number(wide(move.change));
    put(",\"country\":\"");
    put(move.country);
    put("\",\"now\":");
    number(wide(move.now));
    put(",\"platform\":\"");
    put(platform);
    put("\",\"productId\":");
    number(move.product_id);
    put(",\"queryId\":");
    number(move.query_id);
    put(",\"text\":\"");
    put(move.text);
    put("\",\"trackedId\":");
    number(move.tracked_id);
    put(",\"trend\":[");
    // The comma goes before each place but the first, so an empty trend gives [] and three places
    // take two commas.
    for (std::size_t i = 0; i < move.trend.size(); ++i) {
        if (i > 0)
            *w++ = ',';
        number(move.trend[i]);
    }
    put("]}");
    return static_cast<std::size_t>(w - buffer.data());
}

void write_moves(JsonWriter& out, std::span<const db::KeywordMove> moves) {
    out.begin_array();
    std::array<char, 2048> buffer;
    for (const auto& move : moves) {
        // Most moves are written whole from their plain texts; the others member by member.
        if (const auto size = plain_move_text(move, buffer)) {
            // The buffer is reused for each move and holds no terminator, so size alone tells
            // where this move ends.
            out.raw(std::string_view(buffer.data(), size));
            continue;
        }
        // Reached when a text needs an escape or is not ASCII, or when the move might not fit the
        // buffer. Keys and order have to match plain_move_text, or the shape of a move would
        // depend on its keyword.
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
        out.key("trend").integers(move.trend);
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

// The trend keeps an entry for each place, empty ones included, so that positions in the JSON list
// still match those in the move.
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

// Only the moves skip the json tree; charts, rivals and spread rows still pass through it. The
// invalid argument is the library's choice for text that is not valid UTF-8: strict throws while
// writing, replace and ignore carry on.
std::string overview_text(const engine::Overview& overview, json::error_handler_t invalid) {
    JsonWriter out(invalid);
    // A move takes some 130 bytes besides its keyword and its trend's places.
    std::size_t bytes = 0;
    for (const auto* list :
         {&overview.entered, &overview.up, &overview.down, &overview.gone, &overview.left_top})
        for (const auto& move : *list)
            bytes += 130 + move.text.size() + 4 * move.trend.size();
    // A 12-byte keyword with 30 places counts 130 + 12 + 120 = 262 bytes. The sum leaves out
    // charts, rivals and spread, which is harmless: too low a figure costs another allocation, not
    // a wrong text.
    out.reserve(bytes);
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

// The difficulty goes through optional_json here, not difficulty_json, so it lacks the fromRatings
// and fromNames parts that a keyword row gives.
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
