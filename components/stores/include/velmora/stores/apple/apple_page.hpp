#pragma once

#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/core/app_info.hpp"
#include "velmora/stores/http/store_error.hpp"
#include "velmora/stores/read/records.hpp"
#include "velmora/stores/read/rules.hpp"

namespace velmora::stores {

// The product page address of an App Store app in a country.
std::string app_page_address(std::string_view id, std::string_view country);

// The text of the first script element whose id attribute is `script_id`, as the pattern
// (?s)<script[^>]*id="{id}"[^>]*>(.*?)</script> finds it; none when there is no such element.
std::optional<std::string_view> find_script(std::string_view page, std::string_view script_id);

// Screenshot addresses of the shelf items at the pointer (600 by 1300).
std::vector<std::string> read_screenshots(const nlohmann::json& root, std::string_view pointer);

// The apps of the shelf at the pointer, in page order; unreadable items are skipped.
std::vector<core::AppInfo> read_app_shelf(const nlohmann::json& root, std::string_view pointer);

// One shelf item as an app, or none without a text "adamId" and "title".
std::optional<core::AppInfo> read_shelf_app(const nlohmann::json& item);

// Reads a fetched product page of app `id` with the given rules: the app and its two shelves.
StoreResult<PageRead> read_app_page(std::string_view page, std::string_view id, const Rules& rules);

}  // namespace velmora::stores
