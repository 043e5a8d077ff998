#pragma once

// The competitor and top-chart sheets: CSV text for a spreadsheet, UTF-8 with a byte-order
// mark, comma-separated, CR LF after every line, every cell through `csv_cell`. They only
// format; they read nothing and send nothing.

#include <string>
#include <vector>

#include "velmora/db/results/charts.hpp"
#include "velmora/engine/library/rival_side.hpp"

namespace velmora::engine {

// One row per side, in the given order: name, subtitle, average, ratings, new ratings in 30
// days, version, updated, categories. The page cells come from the App Store page, else the
// Google Play page.
std::string write_rivals_csv(std::vector<RivalSide> sides);

// One row per place of a stored chart, in its stored order.
std::string write_chart_csv(const std::vector<db::ChartEntry>& entries);

}  // namespace velmora::engine
