#pragma once

// One side of a competitor comparison in one country: the user's own app or one competitor,
// with the stored facts the comparison puts side by side.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velmora/db/library/page_snapshots.hpp"
#include "velmora/db/library/store_apps.hpp"

namespace velmora::engine {

// The side's App Store app in one top-chart category of the country.
struct SideChart {
    std::string category;
    std::string name;
    std::optional<std::int64_t> free;
    std::optional<std::int64_t> grossing;
    std::optional<std::int64_t> paid;
    bool checked = false;
    std::optional<std::int64_t> median;
};

struct RivalSide {
    db::StoreApp app;  // the App Store app when the side has one, else its Google Play app
    std::optional<std::int64_t> rival_id;
    std::optional<db::StorePage> page;  // App Store page in the country
    std::optional<db::StorePage> play;  // Google Play page in the country
    std::optional<std::int64_t> ratings_month;
    std::optional<std::int64_t> ratings_year;
    std::uint64_t releases = 0;
    std::uint64_t watched_days = 0;
    std::vector<SideChart> charts;
    std::uint64_t shared = 0;
    std::uint64_t ahead = 0;
};

}  // namespace velmora::engine
