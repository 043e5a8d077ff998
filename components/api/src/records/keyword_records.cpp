/*
 * Turns keyword tables, histories and single days into JSON, the first two both as a json tree and
 * as text written directly through a JsonWriter. The tree sorts its keys, so the text methods list
 * theirs alphabetically by hand, and a member added to one form has to be placed in the other too.
 * Both forms of a row take their trend from window_trend, which gives it a fixed length. The text
 * methods return the writer's text with take() once each object and array they began has been
 * ended.
 */
#include "velmora/api/records/keyword_records.hpp"

#include <algorithm>
#include <string>

#include "velmora/api/records/records.hpp"

namespace velmora::api {

using nlohmann::json;

namespace {

// Empty points keep their entry, since dropping one would shift all later points to an earlier
// position.
json points_json(std::span<const std::optional<std::int64_t>> points) {
    json list = json::array();
    for (const auto& point : points)
        list.push_back(optional_json(point));
    return list;
}

json apps_json(std::span<const db::StoreApp> apps) {
    return json_list(apps, store_app_json);
}

}  // namespace

json track_result_json(const db::TrackResult& result) {
    return json{{"tracked", result.tracked},
                {"already", result.already},
                {"queries", result.queries},
                {"undo", optional_json(result.undo)}};
}

json tag_json(const db::Tag& tag) {
    return json{{"id", tag.id}, {"name", tag.name}, {"count", tag.count}};
}

json tags_json(std::span<const db::Tag> tags) {
    return json_list(tags, tag_json);
}

namespace {

// A row's trend over the whole window: a row without a rank line (no App Store app, no check
// in the window) still shows every day, as days without a check.
std::vector<std::optional<std::int64_t>> window_trend(const db::KeywordRow& row) {
    // The missing days go in front. Were kTrendDays 7, a trend of 3 places would get 7 - 3 = 4
    // empty days here. The min keeps the unsigned subtraction from wrapping round when the trend
    // is longer than the window.
    std::vector<std::optional<std::int64_t>> trend(
        kTrendDays - std::min(kTrendDays, row.trend.size()), std::nullopt);
    // Takes the last places only: of 10 places in a window of 7, the first 3 are left out. The
    // result has kTrendDays entries in each case, even for an empty trend.
    trend.insert(trend.end(), row.trend.end() - std::min(kTrendDays, row.trend.size()),
                 row.trend.end());
    return trend;
}

void write_ids(JsonWriter& out, std::span<const std::int64_t> ids) {
    out.begin_array();
    for (const auto id : ids)
        out.integer(id);
    out.end_array();
}

// Writes the same members as keyword_row_json, but in sorted order rather than in the order listed
// there. Each key has to be followed by exactly one value, which is why the optional members write
// null instead of being left out.
void write_keyword_row(JsonWriter& out, const db::KeywordRow& row) {
    out.begin_object();
    out.key("addedBy").text(row.added_by);
    out.key("change");
    // Both arms return void, so the conditional can stand as a statement.
    row.change ? out.integer(*row.change) : out.null();
    out.key("checkedAt").integer(row.checked_at);
    out.key("checking").boolean(row.checking);
    out.key("country").text(row.country);
    out.key("difficulty");
    write_difficulty(out, row.difficulty);
    out.key("failure").text(row.failure);
    out.key("id").integer(row.id);
    out.key("keywordId").integer(row.keyword_id);
    out.key("note").text(row.note);
    out.key("platform").text(core::platform_text(row.platform));
    out.key("popularity");
    write_popularity(out, row.popularity);
    out.key("queryId").integer(row.query_id);
    out.key("rank");
    write_rank_state(out, row.rank);
    out.key("source").text(row.source);
    out.key("suggested");
    // The members match those suggestion_json gives, again in sorted order.
    if (row.suggested) {
        out.begin_object();
        out.key("before").integer(row.suggested->before);
        out.key("day").integer(row.suggested->day);
        out.key("letters").integer(row.suggested->letters);
        out.key("place").integer(row.suggested->place);
        out.end_object();
    } else {
        out.null();
    }
    out.key("tags");
    write_ids(out, row.tags);
    out.key("text").text(row.text);
    out.key("top");
    write_ids(out, row.top);
    out.key("total").integer(row.total);
    out.key("translation").text(row.translation);
    out.key("trend").begin_array();
    // The vector that window_trend returns lives until the loop ends, so the points can be read by
    // reference.
    for (const auto& point : window_trend(row))
        out.integer(point);
    out.end_array();
    out.end_object();
}

}  // namespace

// The tree form of write_keyword_row; keys may be listed in any order here because the json object
// sorts them.
json keyword_row_json(const db::KeywordRow& row) {
    const auto trend = window_trend(row);
    json suggested = nullptr;
    // suggestion_json takes the reach row and the earlier place as a pair, so the row's suggestion
    // is taken apart into that shape. Without one, the member stays null.
    if (row.suggested)
        suggested = suggestion_json(std::pair{db::ReachRow{.day = row.suggested->day,
                                                           .letters = row.suggested->letters,
                                                           .place = row.suggested->place},
                                              row.suggested->before});
    return json{{"id", row.id},
                {"queryId", row.query_id},
                {"keywordId", row.keyword_id},
                {"text", row.text},
                {"country", row.country},
                {"platform", platform_json(row.platform)},
                {"note", row.note},
                {"translation", optional_json(row.translation)},
                {"tags", row.tags},
                {"addedBy", row.added_by},
                {"popularity", popularity_json(row.popularity)},
                {"difficulty", difficulty_json(row.difficulty)},
                {"rank", rank_state_json(row.rank)},
                {"change", optional_json(row.change)},
                {"total", optional_json(row.total)},
                {"checkedAt", optional_json(row.checked_at)},
                {"source", optional_json(row.source)},
                {"trend", points_json(trend)},
                {"top", row.top},
                {"checking", row.checking},
                {"failure", optional_json(row.failure)},
                {"suggested", std::move(suggested)}};
}

// Rows name their top apps by id alone, and the apps object holds each app's details once under
// that id.
json keyword_table_json(const db::KeywordTable& table) {
    json rows = json_list(table.rows, keyword_row_json);
    // Object keys have to be strings, so the ids become decimal text. Starting from json::object()
    // makes a table without apps give {} and not null.
    json apps = json::object();
    for (const auto& [id, app] : table.apps)
        apps[std::to_string(id)] = store_app_json(app);
    return json{
        {"rows", std::move(rows)}, {"apps", std::move(apps)}, {"tags", tags_json(table.tags)}};
}

// Gives the content of keyword_table_json without building a tree for each row. The invalid
// argument decides what happens to text that is not valid UTF-8; with the strict handler the
// writing throws.
std::string keyword_table_text(const db::KeywordTable& table, json::error_handler_t invalid) {
    JsonWriter out(invalid);
    // A row takes about 520 bytes: the text is written into room made once rather than copied
    // each time it outgrows its buffer.
    out.reserve(4096 + 600 * table.rows.size() + 200 * table.apps.size());
    out.begin_object();
    // The apps are keyed by their id as text, so in the order of those texts.
    std::vector<std::pair<std::string, const db::StoreApp*>> apps;
    apps.reserve(table.apps.size());
    // The entries point into the table instead of copying its apps, so the table must stay
    // unchanged until they are written.
    for (const auto& [id, app] : table.apps)
        apps.emplace_back(std::to_string(id), &app);
    // Compares the text of the ids and not their numbers: 10 comes before 9, as it does among the
    // sorted keys of the tree.
    std::ranges::sort(apps, {}, &decltype(apps)::value_type::first);
    out.key("apps").begin_object();
    for (const auto& [id, app] : apps) {
        out.key(id);
        write_store_app(out, *app);
    }
    out.end_object();
    out.key("rows").begin_array();
    for (const auto& row : table.rows)
        write_keyword_row(out, row);
    out.end_array();
    out.key("tags").begin_array();
    for (const auto& tag : table.tags) {
        out.begin_object();
        out.key("count").integer(tag.count);
        out.key("id").integer(tag.id);
        out.key("name").text(tag.name);
        out.end_object();
    }
    out.end_array();
    out.end_object();
    return out.take();
}

// Each series pairs an app with its own points, and a history without a best place gives null for
// that member.
json keyword_history_json(const db::KeywordHistory& history) {
    json series = json::array();
    for (const auto& line : history.series)
        series.push_back(
            json{{"app", store_app_json(line.app)}, {"points", points_json(line.points)}});
    json markers = json::array();
    for (const auto& marker : history.markers)
        markers.push_back(json{{"id", optional_json(marker.id)},
                               {"day", marker.day},
                               {"kind", marker.kind},
                               {"text", marker.text},
                               {"by", optional_json(marker.by)},
                               {"rankBefore", optional_json(marker.rank_before)},
                               {"rankAfter", optional_json(marker.rank_after)}});
    json best = nullptr;
    if (history.best)
        best = json{{"rank", history.best->rank}, {"day", history.best->day}};
    return json{{"from", history.from},        {"to", history.to},
                {"series", std::move(series)}, {"markers", std::move(markers)},
                {"best", std::move(best)},     {"firstDay", optional_json(history.first_day)}};
}

// Has to be kept in step with keyword_history_json, member for member, with the keys of each
// nested object in sorted order as well.
std::string keyword_history_text(const db::KeywordHistory& history, json::error_handler_t invalid) {
    JsonWriter out(invalid);
    out.begin_object();
    out.key("best");
    // The key is already written, so a missing best place still needs a value; leaving it out
    // would break the JSON.
    if (history.best) {
        out.begin_object();
        out.key("day").text(history.best->day);
        out.key("rank").integer(history.best->rank);
        out.end_object();
    } else {
        out.null();
    }
    out.key("firstDay").text(history.first_day);
    out.key("from").text(history.from);
    out.key("markers").begin_array();
    for (const auto& marker : history.markers) {
        out.begin_object();
        out.key("by").text(marker.by);
        out.key("day").text(marker.day);
        out.key("id").integer(marker.id);
        out.key("kind").text(marker.kind);
        out.key("rankAfter").integer(marker.rank_after);
        out.key("rankBefore").integer(marker.rank_before);
        out.key("text").text(marker.text);
        out.end_object();
    }
    out.end_array();
    out.key("series").begin_array();
    for (const auto& line : history.series) {
        out.begin_object();
        out.key("app");
        write_store_app(out, line.app);
        out.key("points").begin_array();
        // Empty points are written too, so a point's position is the same as in points_json.
        for (const auto& point : line.points)
            out.integer(point);
        out.end_array();
        out.end_object();
    }
    out.end_array();
    out.key("to").text(history.to);
    out.end_object();
    return out.take();
}

// The apps are listed in the order the day holds them, and nothing here adds their place as a
// number.
json keyword_day_json(const db::KeywordDay& day) {
    return json{
        {"day", day.day}, {"apps", apps_json(day.apps)}, {"total", optional_json(day.total)}};
}

}  // namespace velmora::api
