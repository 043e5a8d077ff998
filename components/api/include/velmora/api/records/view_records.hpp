#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>

#include "velmora/db/keywords/rank_spread.hpp"
#include "velmora/db/library/page_snapshots.hpp"
#include "velmora/db/library/timeline.hpp"
#include "velmora/db/results/charts.hpp"

// The JSON forms of stored store pages, page changes, timelines, rank spreads and charts.
namespace velmora::api {

// {app, country, at, info, similar, byDeveloper}; null without a page.
nlohmann::json store_page_json(const std::optional<db::StorePage>& page);
// {id, day, country, what, before, after}
nlohmann::json page_change_json(const db::PageChangeRow& change);
// {day, kind, text, app, country}
nlohmann::json happening_json(const db::Happening& happening);
// {productId, keywords, countries, first, top, ranked, out, waiting}
nlohmann::json spread_row_json(const db::SpreadRow& row);
// {rank, app, ratings}
nlohmann::json chart_entry_json(const db::ChartEntry& entry);
nlohmann::json chart_entries_json(std::span<const db::ChartEntry> entries);
// {country, kind, category, at, apps, median}; null without a chart.
nlohmann::json chart_snapshot_json(const std::optional<db::ChartSnapshot>& chart);
// {kind, from, to, daysRead, up, down, new, gone}
nlohmann::json chart_movers_json(const db::ChartMovers& movers);
// {productId, country, free, grossing, paid}
nlohmann::json chart_spot_json(const db::ChartSpot& spot);

}  // namespace velmora::api
