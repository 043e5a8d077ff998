#pragma once

#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/stores/http/store_error.hpp"
#include "velmora/stores/read/records.hpp"
#include "velmora/stores/read/rules.hpp"

namespace velmora::stores {

// A Google Play package name: under 200 bytes, at least one ".", and every part between the dots
// non-empty ASCII letters, digits and "_".
bool is_play_package(std::string_view text);

// The data blocks of a Google Play page: the parsed data of every
// AF_initDataCallback({key: 'ds:N', hash: '…', data: …, sideChannel: {}}); call, in page order.
// Data that is not valid JSON is skipped.
std::vector<nlohmann::json> play_data_blocks(std::string_view page);

// HTML of a Google Play text as plain text: line feeds for <br>, <br/> and </p>, other tags
// removed, entities decoded, white space trimmed at both ends.
std::string html_to_text(std::string_view html);

// Appends the tag names found in a Google Play tag structure (each once, in order).
void collect_play_tags(const nlohmann::json& value, std::vector<std::string>& tags);

// The review of one entry of a Google Play review list, or none when it does not look like one.
std::optional<StoreReview> read_play_review(const nlohmann::json& entry);

// The Google Play details page address of a package without language and country, which is
// also the app's `url`.
std::string play_app_url(std::string_view package);

// The address to fetch: play_app_url followed by "&hl=" and "&gl=" for the country.
std::string play_page_address(std::string_view package, std::string_view country);

// Reads a fetched details page of `package` with the given rules into the app and the reviews
// shown on the page; Unreadable "no details block" or "no name" when the page has no such app.
StoreResult<PageRead> read_play_page(std::string_view page, std::string_view package,
                                     const Rules& rules);

}  // namespace velmora::stores
