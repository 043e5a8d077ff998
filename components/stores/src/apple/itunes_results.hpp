#pragma once

// The two ways a search or lookup answer is read, which `read_itunes_results` chooses between and
// the tests hold to each other.

#include <optional>
#include <string_view>
#include <vector>

#include "velmora/core/app_info.hpp"
#include "velmora/stores/apple/apple_search.hpp"
#include "velmora/stores/http/store_error.hpp"

namespace velmora::stores {

// From simdjson's tape: none when simdjson refuses the text.
std::optional<StoreResult<std::vector<core::AppInfo>>> read_itunes_results_from_tape(
    std::string_view body, AppFields fields = AppFields::all);

// From nlohmann's tree, which reads every text simdjson accepts the same way and names the line
// and column of what it refuses.
StoreResult<std::vector<core::AppInfo>> read_itunes_results_from_tree(
    std::string_view body, AppFields fields = AppFields::all);

}  // namespace velmora::stores
