#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::engine {

// Reading the shared results that the online service answers to a pool lookup.

// Shared answers are looked up 100 searches per request, and their apps 150 per store request.
inline constexpr std::size_t kLookupChunk = 100;
inline constexpr std::size_t kStoreLookupChunk = 150;
// The most leading apps kept with a shared answer.
inline constexpr std::size_t kSharedLeadingApps = 10;
// A shared answer dated further ahead than this is not used.
inline constexpr std::int64_t kSharedFutureSlack = 300;
// A shared answer is used while younger than this.
inline constexpr std::int64_t kSharedMaxAge = 86'400;

// Of the first ten entries of the result's `apps`, those that are non-negative integers, in
// decimal, in order (absent or not a list: none).
std::vector<std::string> pool_apps_from_json(const nlohmann::json& result);

// Every entry of the result's `apps` that is a non-negative integer, in order.
std::vector<std::uint64_t> shared_ids(const nlohmann::json& result);

}  // namespace velmora::engine
