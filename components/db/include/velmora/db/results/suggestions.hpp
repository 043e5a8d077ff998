#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmora/core/stores/country_code.hpp"
#include "velmora/db/foundation/db.hpp"

namespace velmora::db {

// The start's stored list when it was stored less than `max_age` seconds ago.
DbResult<std::optional<std::vector<std::string>>> fresh_suggestions(Db& db,
                                                                    core::CountryCode country,
                                                                    std::string_view start,
                                                                    std::uint64_t max_age);

// The 400 most recently stored starts of the country with their lists, newest first.
DbResult<std::vector<std::pair<std::string, std::vector<std::string>>>> recent_suggestions(
    Db& db, core::CountryCode country);

// Keeps the list as the start's newest and as today's.
DbResult<void> store_suggestions(Db& db, core::CountryCode country, std::string_view start,
                                 std::span<const std::string> list);

// The start's stored list whatever its age, with its time.
DbResult<std::optional<std::pair<std::int64_t, std::vector<std::string>>>> stored_suggestions(
    Db& db, core::CountryCode country, std::string_view start);

// The stored list text: a JSON array of strings without white space.
std::string json_string_list(std::span<const std::string> list);

}  // namespace velmora::db
