#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "velmora/core/app_info.hpp"
#include "velmora/core/json/compact_json.hpp"
#include "velmora/core/json/strict_json.hpp"

namespace velmora::db {

// Why a stored store-page text did not read back: the strict JSON reader's message and place.
using AppInfoReadError = core::JsonReadError;

// The JSON string and number forms of the stored texts (shared with every compact JSON writer).
using core::append_json_string;
using core::json_double;

// The stored JSON text of a store page: one compact object with all 28 keys in record order,
// absent optional values as null. It cannot fail.
std::string app_info_json(const core::AppInfo& info);

// Reads a stored store-page text strictly: exactly one object (JSON white space around it is
// allowed), keys matched exactly and at most once, unknown keys skipped, `store`, `key` and `name`
// required, every other missing key taking its empty value.
core::Result<core::AppInfo, AppInfoReadError> parse_app_info(std::string_view text);

// The five star counts as a compact JSON array, five stars first: "[120,30,5,2,9]".
std::string stars_json(const core::StarCounts& stars);

// A compact JSON array of JSON strings, in list order, escaped as in the store-page text.
std::string string_list_json(const std::vector<std::string>& items);

}  // namespace velmora::db
