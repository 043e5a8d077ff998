#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/core/app_info.hpp"
#include "velmora/core/stores/store.hpp"
#include "velmora/db/foundation/db_error.hpp"

namespace velmora::engine {

class Engine;

// Takes in a fresh App Store answer of this computer: stores it for the query (source "device",
// now; finishing the job when one is given), runs the rank alerts, offers it to the shared pool
// when the user allows sharing (a queueing failure is only logged) and sends the "keyword"
// event. A storage or detector error ends the call before anything is shared or announced.
db::DbResult<void> record_search_results(Engine& engine, std::int64_t query_id,
                                         std::string_view search_text, std::string_view country,
                                         core::Platform platform, std::vector<core::AppInfo> apps,
                                         std::optional<std::int64_t> job_id = std::nullopt);

// Offers a fresh App Store answer of this computer to the shared pool when the user allows
// sharing: one "pool" outbox item (keyed "pool-" and 32 hex characters of the payload's
// SHA-256), delivered later by the outbox. A queueing failure is logged ("outbox: ...") and the
// answer is simply not shared. Answers taken from the pool never come here.
void share_search_results(Engine& engine, std::string_view search_text, std::string_view country,
                          core::Platform platform, std::int64_t at,
                          const std::vector<core::AppInfo>& apps);

// The same for a Google Play answer: its package names in result order, as a "playpool" item.
void share_play_results(Engine& engine, std::string_view search_text, std::string_view country,
                        std::int64_t at, const std::vector<std::string>& packages);

}  // namespace velmora::engine
