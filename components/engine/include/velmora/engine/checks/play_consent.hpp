#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "velmora/engine/host/api_error.hpp"

namespace velmora::engine {

class Engine;

// Records the user's permission for Google Play searches: `kind` exactly "notice" or "own"
// (anything else: VALIDATION_FAILED "Unknown permission." and nothing stored), version 1, at now,
// through a settings update. A later permission replaces the earlier one whole.
ApiResult<void> record_play_consent(Engine& engine, std::string_view kind);

// A moment in RFC 3339 with the offset +00:00; fractional seconds only when they are not zero,
// with 3, 6 or 9 digits as needed.
std::string consent_time_text(std::chrono::system_clock::time_point at);

}  // namespace velmora::engine
