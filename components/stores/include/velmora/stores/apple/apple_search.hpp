#pragma once

#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/core/app_info.hpp"
#include "velmora/core/stores/store.hpp"
#include "velmora/stores/http/store_error.hpp"

namespace velmora::stores {

// "&lang=xx_yy" for the countries whose answers come in their own language (lower-case codes
// only); the empty text for every other input.
std::string_view itunes_lang_param(std::string_view country);

// A category with the English name of a known App Store genre id, else the given name.
core::Category genre_category(std::string_view id, std::string_view name);

// The "entity" value of a search for a device: software, iPadSoftware or macSoftware.
std::string_view search_entity(core::Platform platform);

// Request addresses of the App Store search service.
std::string search_address(std::string_view term, std::string_view country,
                           core::Platform platform);
// None when no id is made only of digits (nothing to ask).
std::optional<std::string> lookup_address(const std::vector<std::string>& ids,
                                          std::string_view country);
std::string developer_apps_address(std::string_view developer_id, std::string_view country);

// One entry of a "results" list as an app, or none when it is skipped.
std::optional<core::AppInfo> read_itunes_app(const nlohmann::json& entry);

// What of an answer's apps is read: every field, or only what a search's ranking keeps of them
// (store, key, name, developer and developer id, icon, categories, rating and rating count), the
// other fields left empty. The kept fields read the same either way.
enum class AppFields { all, ranking };

// The app with only the fields a ranking keeps of it, as `AppFields::ranking` reads them.
core::AppInfo ranking_fields(const core::AppInfo& app);

// The apps of a search or lookup answer in the store's order.
StoreResult<std::vector<core::AppInfo>> read_itunes_results(std::string_view body,
                                                            AppFields fields = AppFields::all);

}  // namespace velmora::stores
