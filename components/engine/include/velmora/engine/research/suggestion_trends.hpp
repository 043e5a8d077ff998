#pragma once

// How the App Store's suggestions for a set of starts have moved over about the last week, what
// they were about a year ago, and from which day a year-old comparison becomes possible.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "velmora/core/stores/country_code.hpp"
#include "velmora/engine/host/api_error.hpp"
#include "velmora/engine/research/suggestion_moves.hpp"

namespace velmora::engine {

class Engine;

struct YearAgoList {
    std::string start;
    std::string day;
    std::vector<std::string> list;
    std::vector<std::string> now;  // the cached list of any age, empty when none
};

struct SuggestTrends {
    std::string from;
    std::vector<SuggestMove> moves;
    std::vector<YearAgoList> year_ago;
    std::optional<std::string> season_from;  // none when `year_ago` is not empty
};

// The trends of the given starts in one country, in their order (the caller puts a product's
// tail starts first, then its brand names). Reads storage only.
ApiResult<SuggestTrends> trends_of_starts(Engine& engine, core::CountryCode country,
                                          const std::vector<std::string>& starts);

// The trends of a product in a country: its tail starts, then its brand names. An unknown
// product is NOT_FOUND.
ApiResult<SuggestTrends> suggestion_trends(Engine& engine, std::int64_t product,
                                           const std::string& country);

nlohmann::ordered_json suggest_trends_json(const SuggestTrends& trends);

}  // namespace velmora::engine
