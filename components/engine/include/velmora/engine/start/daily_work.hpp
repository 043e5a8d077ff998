#pragma once

#include <filesystem>
#include <memory>

#include "velmora/db/foundation/db.hpp"
#include "velmora/engine/host/engine.hpp"

namespace velmora::engine {

// The known-app test's fixed search.
inline constexpr std::string_view kKnownAppTerm = "spotify";
inline constexpr std::string_view kKnownAppCountry = "us";
inline constexpr std::string_view kKnownAppId = "324684580";
inline constexpr std::size_t kKnownAppPlaces = 10;

// The daily check: once a day the known-app test of the App Store search, then the shared-rank
// lookup, then the planning of the day's checks (a scheduled run).
void run_daily_check(Engine& engine);

// The picture cache's limits.
inline constexpr std::uint64_t kPictureCacheLimit = 524'288'000;   // 500 MiB
inline constexpr std::uint64_t kPictureCacheTarget = 471'859'200;  // 450 MiB

// The daily maintenance: the backup (when `backupDaily` is on; a failure is logged and shown as
// the toast "The daily backup did not work"), the picture cache trim and the thinning of old
// result lists. Failures are logged or shown, never returned.
void run_daily_maintenance(Engine& engine);

// Trims the files one level down in `pictures` to at most 450 MiB once they pass 500 MiB,
// oldest first. Answers the size left.
std::uint64_t trim_picture_cache(const std::filesystem::path& pictures);

}  // namespace velmora::engine
