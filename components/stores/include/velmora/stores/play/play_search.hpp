#pragma once

#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/core/result.hpp"
#include "velmora/core/stores/store_records.hpp"

namespace velmora::stores {

using core::PlaySearchEntry;

// One item of a result list as an entry, or none.
std::optional<PlaySearchEntry> read_play_search_entry(const nlohmann::json& item);

// Adds every array inside the value (depth first) whose first three items read as entries.
void scan_play_lists(const nlohmann::json& value, std::vector<const nlohmann::json*>& candidates);

// The apps of a search page in page order, each package once; the error text
// "no search results" when the page holds no result list at all.
core::Result<std::vector<PlaySearchEntry>, std::string> read_play_search(std::string_view page);

}  // namespace velmora::stores
