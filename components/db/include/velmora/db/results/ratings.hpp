#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/core/stores/country_code.hpp"
#include "velmora/db/foundation/db.hpp"

namespace velmora::db {

// One stored day of an app's ratings in a country.
struct RatingDay {
    std::string day;
    std::optional<double> average;
    std::int64_t count = 0;

    bool operator==(const RatingDay&) const = default;
};

// One country of a ratings summary.
struct CountryRatings {
    std::optional<double> average;
    std::optional<std::int64_t> gained;
    std::string country;
    std::vector<std::optional<double>> trend;
    std::int64_t count = 0;
};

// An app's ratings over several countries.
struct RatingsSummary {
    std::optional<std::array<std::uint64_t, 5>> stars;
    std::vector<CountryRatings> countries;
    std::vector<std::optional<std::int64_t>> new_per_day;
    std::string from;
    std::int64_t total = 0;
};

// The app's stored days in the country from today minus `days` (clamped to 0..3660) on.
DbResult<std::vector<RatingDay>> rating_history(Db& db, std::int64_t app_id,
                                                core::CountryCode country, std::int64_t days);

// The summary over the countries for a window of `days` days (clamped to 0..3660) ending today.
DbResult<RatingsSummary> rating_series(Db& db, std::int64_t app_id,
                                       std::span<const core::CountryCode> countries,
                                       std::int64_t days);

}  // namespace velmora::db
