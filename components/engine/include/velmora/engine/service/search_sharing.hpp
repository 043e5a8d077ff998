#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/core/app_info.hpp"
#include "velmora/core/store.hpp"

namespace velmora::engine {

class Engine;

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
