#pragma once

// One App Store app in the top charts of one category: a daily line per chart kind, its places
// and changes in several countries, and the stored chart around it.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "velmora/core/app_info.hpp"
#include "velmora/core/stores/country_code.hpp"
#include "velmora/db/results/charts.hpp"
#include "velmora/engine/host/api_error.hpp"

namespace velmora::engine {

class Engine;

// The longest window a chart history is built for.
inline constexpr std::int64_t kMaxChartDays = 3'660;

struct ChartLine {
    std::string kind;
    std::vector<std::optional<std::int64_t>> points;  // none: not checked; 0: not in it
    std::optional<std::int64_t> now;
    bool checked = false;
};

struct ChartCountry {
    std::string country;
    std::optional<std::int64_t> free, free_change, grossing, grossing_change, paid, paid_change;
    bool checked = false;
};

struct AppCharts {
    std::string category;
    std::string category_name;
    std::string country;
    std::string from;
    std::vector<ChartLine> lines;  // free, grossing, paid
    std::vector<ChartCountry> countries;
    std::vector<db::ChartEntry> around;
    std::vector<core::Category> categories;
    bool paid_app = false;
    std::optional<std::int64_t> median;
};

// True when some character of the price text is a digit 1 to 9.
bool is_paid_price(const std::optional<std::string>& price);

// None when the app has no stored page in `country` or the page has no top-chart category.
// `days` above 3,660 counts as 3,660 and below -3,660 as -3,660; 0 and below give empty lines.
ApiResult<std::optional<AppCharts>> app_charts(Engine& engine, std::int64_t app_id,
                                               const std::vector<core::CountryCode>& countries,
                                               core::CountryCode country,
                                               const std::optional<std::string>& category,
                                               std::int64_t days);

nlohmann::ordered_json app_charts_json(const AppCharts& charts);

}  // namespace velmora::engine
