#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/core/app_info.hpp"

namespace velmora::stores {

// One review as a store gives it.
struct StoreReview {
    std::string key;                     // the store's id of the review
    std::uint8_t stars = 0;              // the star rating
    std::string title;                   // empty when the review has none
    std::string body;                    // empty when the review has none
    std::optional<std::string> version;  // the app version; absent when not given or empty
    std::string time;                    // as the store writes it; empty when not given
    std::uint32_t votes = 0;             // the vote sum; 0 when not given

    bool operator==(const StoreReview&) const = default;
};

// What one product-page read gives: the app, the page's two app shelves and the reviews shown.
struct PageRead {
    core::AppInfo info;
    std::vector<core::AppInfo> similar;
    std::vector<core::AppInfo> by_developer;
    std::vector<StoreReview> reviews;

    bool operator==(const PageRead&) const = default;
};

// The App Store top charts.
enum class ChartKind : std::uint8_t { free = 0, paid = 1, grossing = 2 };

// The feed name of a chart in its address: "topfreeapplications", ...
std::string_view chart_feed_name(ChartKind kind);

}  // namespace velmora::stores
