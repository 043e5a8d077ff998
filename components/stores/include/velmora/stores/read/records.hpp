#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/core/app_info.hpp"
#include "velmora/core/stores/chart_kind.hpp"
#include "velmora/core/stores/store_records.hpp"

namespace velmora::stores {

using core::StoreReview;

// What one product-page read gives: the app, the page's two app shelves and the reviews shown.
struct PageRead {
    core::AppInfo info;
    std::vector<core::AppInfo> similar;
    std::vector<core::AppInfo> by_developer;
    std::vector<StoreReview> reviews;

    bool operator==(const PageRead&) const = default;
};

using core::ChartKind;

// The feed name of a chart in its address: "topfreeapplications", ...
std::string_view chart_feed_name(ChartKind kind);

}  // namespace velmora::stores
