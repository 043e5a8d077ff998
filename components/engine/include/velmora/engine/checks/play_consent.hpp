#pragma once

#include <string>
#include <string_view>

#include "velmora/engine/host/api_error.hpp"

namespace velmora::engine {

class Engine;

// Records the user's permission for Google Play searches: `kind` exactly "notice" or "own"
// (anything else: VALIDATION_FAILED "Unknown permission." and nothing stored), version 1, at now,
// through a settings update. A later permission replaces the earlier one whole.
ApiResult<void> record_play_consent(Engine& engine, std::string_view kind);

}  // namespace velmora::engine
