#pragma once

#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/core/app_info.hpp"
#include "velmora/stores/http/store_error.hpp"
#include "velmora/stores/read/records.hpp"

namespace velmora::stores {

// The top-chart feed address; a genre that is not all digits reads the overall chart.
std::string chart_address(ChartKind kind, const std::optional<std::string>& genre,
                          std::string_view country);

// One feed entry as an app, or none without an id or a name.
std::optional<core::AppInfo> read_chart_entry(const nlohmann::json& entry);

// The apps of a top-chart feed in chart order.
StoreResult<std::vector<core::AppInfo>> read_chart(std::string_view body);

}  // namespace velmora::stores
