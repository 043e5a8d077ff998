#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/core/stores/country_code.hpp"
#include "velmora/core/stores/store.hpp"
#include "velmora/db/foundation/db.hpp"
#include "velmora/db/library/store_apps.hpp"

namespace velmora::db {

// The top list of one query on one day.
struct KeywordDay {
    std::string day;
    std::vector<StoreApp> apps;
    std::optional<std::int64_t> total;
};

// One query's newest answer as seen from a set of App Store ids.
struct LatestResult {
    std::int64_t query = 0;
    std::string text;
    std::int64_t total = 0;
    std::optional<std::int64_t> difficulty;
    // One 1-based place per requested store id, in the order of the request.
    std::vector<std::optional<std::int64_t>> places;
};

// A search check that was given up.
struct FailedCheck {
    std::int64_t query = 0;
    std::string text;
    std::string country;
    std::int64_t at = 0;
    std::string reason;
    bool has_old = false;
};

// The store ids of the query's newest answer in result order; empty without an answer.
DbResult<std::vector<std::uint64_t>> latest_result_apps(Db& db, std::int64_t query_id);

// Every newest answer of the country and device, with the places of the requested store ids.
DbResult<std::vector<LatestResult>> latest_results_in(Db& db, core::CountryCode country,
                                                      core::Platform platform,
                                                      std::span<const std::uint64_t> store_ids);

// The day's top ten of a query with their apps; without a check that day no apps and no total.
DbResult<KeywordDay> check_top_on(Db& db, std::int64_t query_id, std::int64_t day);

// The newest 200 failed checks of queries that some product still tracks.
DbResult<std::vector<FailedCheck>> list_check_failures(Db& db);

}  // namespace velmora::db
