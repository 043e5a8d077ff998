/*
 * Turns store pages, page changes, happenings, keyword spread and charts from the database layer
 * into JSON answers. The functions for whole views call the smaller ones for their parts, so an
 * app has the same shape wherever store_app_json writes it. Lists keep the order they arrive in;
 * nothing is sorted or filtered here. A missing page or chart becomes a JSON null, not an error.
 */
#include "velmora/api/records/view_records.hpp"

#include "velmora/api/records/records.hpp"
#include "velmora/core/stores/chart_kind.hpp"

namespace velmora::api {

using nlohmann::json;

namespace {

json apps_json(std::span<const db::StoreApp> apps) {
    // Begins as an array so that an empty span gives [] and not null. The other list builders here
    // do the same.
    json list = json::array();
    for (const auto& app : apps)
        list.push_back(store_app_json(app));
    return list;
}

// Shared by the four lists of chart_movers_json. The ranks now and before are both optional, so
// one shape serves apps that moved, entered or left.
json moves_json(std::span<const db::ChartMove> moves) {
    json list = json::array();
    for (const auto& move : moves)
        list.push_back(json{{"app", store_app_json(move.app)},
                            {"now", optional_json(move.now)},
                            {"before", optional_json(move.before)},
                            {"released", optional_json(move.released)}});
    return list;
}

}  // namespace

// An empty optional answers null, and the check must come first because the lines after it
// dereference the page.
json store_page_json(const std::optional<db::StorePage>& page) {
    if (!page)
        return nullptr;
    return json{{"app", store_app_json(page->app)},
                {"country", page->country},
                {"at", page->at},
                {"info", app_info_json(page->info)},
                {"similar", apps_json(page->similar)},
                {"byDeveloper", apps_json(page->by_developer)}};
}

json page_change_json(const db::PageChangeRow& change) {
    return json{{"id", change.id},
                {"day", change.day},
                {"country", change.country},
                {"what", change.what},
                {"before", optional_json(change.before)},
                {"after", optional_json(change.after)}};
}

// Without an app the key is still written, with null. The explicit json(nullptr) gives both arms
// of the conditional the type json.
json happening_json(const db::Happening& happening) {
    return json{{"day", happening.day},
                {"kind", happening.kind},
                {"text", happening.text},
                {"app", happening.app ? store_app_json(*happening.app) : json(nullptr)},
                {"country", optional_json(happening.country)}};
}

json spread_row_json(const db::SpreadRow& row) {
    return json{{"productId", row.product_id},
                {"keywords", row.keywords},
                {"countries", row.countries},
                {"first", row.first},
                {"top", row.top},
                {"ranked", row.ranked},
                {"out", row.out},
                {"waiting", row.waiting}};
}

// Also used by chart_entries_json, so a single entry and an entry inside a snapshot look the same.
json chart_entry_json(const db::ChartEntry& entry) {
    return json{{"rank", entry.rank},
                {"app", store_app_json(entry.app)},
                {"ratings", optional_json(entry.ratings)}};
}

json chart_entries_json(std::span<const db::ChartEntry> entries) {
    json list = json::array();
    for (const auto& entry : entries)
        list.push_back(chart_entry_json(entry));
    return list;
}

// Null means that there is no snapshot at all; a snapshot without entries is an object whose apps
// is [].
json chart_snapshot_json(const std::optional<db::ChartSnapshot>& chart) {
    if (!chart)
        return nullptr;
    return json{{"country", chart->country},
                {"kind", std::string(core::chart_kind_name(chart->kind))},
                {"category", chart->category},
                {"at", chart->at},
                {"apps", chart_entries_json(chart->apps)},
                {"median", optional_json(chart->median)}};
}

// The kind goes out as the text from chart_kind_name, as in chart_snapshot_json. The field new_
// has its underscore because new is a C++ keyword; the JSON key does not need it.
json chart_movers_json(const db::ChartMovers& movers) {
    return json{{"kind", std::string(core::chart_kind_name(movers.kind))},
                {"from", optional_json(movers.from)},
                {"to", optional_json(movers.to)},
                {"daysRead", movers.days_read},
                {"up", moves_json(movers.up)},
                {"down", moves_json(movers.down)},
                {"new", moves_json(movers.new_)},
                {"gone", moves_json(movers.gone)}};
}

// The three chart positions are optional independently of one another, so an app can hold a spot
// in one chart and none in the others.
json chart_spot_json(const db::ChartSpot& spot) {
    return json{{"productId", spot.product_id},
                {"country", spot.country},
                {"free", optional_json(spot.free)},
                {"grossing", optional_json(spot.grossing)},
                {"paid", optional_json(spot.paid)}};
}

}  // namespace velmora::api
