#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velmora/core/stores/country_code.hpp"
#include "velmora/db/foundation/db_error.hpp"

namespace velmora::engine {

// A country's weekly popularity list as the service answers it.
struct PopularityAnswer {
    std::optional<std::string> week;  // none: the week is unknown
    std::vector<std::pair<std::string, std::int64_t>> keywords;
    std::string source = "apple-ads";
};

// Reads {week, keywords: [[text, value], ...], source}. `keywords` is read whole: unless every
// element is exactly a text and a signed 64-bit integer, the list is empty.
PopularityAnswer read_popularity_answer(const nlohmann::json& answer);

// The countries asked in one popularity run: every product country and the settings' country,
// each code once ("US" and "us" are one), in ascending byte order. A text that names no store is
// refused with "There is no store for “…”.".
db::DbResult<std::vector<core::CountryCode>> popularity_countries(
    const std::vector<std::vector<std::string>>& products, const std::string& settings_country);

}  // namespace velmora::engine
