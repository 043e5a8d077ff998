#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velmora/core/stores/country_code.hpp"
#include "velmora/core/stores/store.hpp"
#include "velmora/db/foundation/db.hpp"
#include "velmora/db/foundation/db_error.hpp"

namespace velmora::db {

// How one released app's tracked keywords stand in the latest answers.
struct SpreadRow {
    std::int64_t product_id = 0;
    std::int64_t keywords = 0;   // distinct keywords
    std::int64_t countries = 0;  // distinct countries
    std::int64_t first = 0;      // rank 1
    std::int64_t top = 0;        // ranks 2 to 10
    std::int64_t ranked = 0;     // ranks after the tenth
    std::int64_t out = 0;        // checked, not in the results
    std::int64_t waiting = 0;    // not checked yet

    friend bool operator==(const SpreadRow&, const SpreadRow&) = default;
};

// One row per product of kind "app" (or only the given one), in library order. A product without
// tracked keywords is listed with zeros only when neither a country nor a device is given.
DbResult<std::vector<SpreadRow>> read_rank_spread(Db& db, std::optional<std::int64_t> product,
                                                  std::optional<core::CountryCode> country,
                                                  std::optional<core::Platform> platform);

}  // namespace velmora::db
