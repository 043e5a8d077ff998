#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/core/app_info.hpp"
#include "velmora/core/stores/store.hpp"

namespace velmora::engine {

// The shared-pool forms of this computer's search answers.

// An App Store key read as an unsigned 64-bit id: an optional "+", then digits only.
std::optional<std::uint64_t> read_app_id(std::string_view key);

// {apps, at, country, keyword, platform, total}: the keyword after normalize_text, the ids of
// the apps whose keys read as ids, in result order; `at` (Unix seconds, the search's time) in
// RFC 3339, empty for a time outside the years RFC 3339 writes (which no clock gives).
nlohmann::json pool_result(std::string_view search_text, std::string_view country,
                           core::Platform platform, std::int64_t at,
                           const std::vector<core::AppInfo>& apps);

// {apps, at, country, keyword}: a Google Play answer's package names in result order.
nlohmann::json play_pool_result(std::string_view search_text, std::string_view country,
                                std::int64_t at, const std::vector<std::string>& packages);

// "{prefix}-" and the first 32 hexadecimal characters of the SHA-256 of the payload's compact
// JSON text ("pool" and "playpool").
std::string pool_idem(std::string_view prefix, const nlohmann::json& payload);

}  // namespace velmora::engine
