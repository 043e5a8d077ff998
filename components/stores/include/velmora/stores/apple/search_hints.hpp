#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/stores/http/store_error.hpp"

namespace velmora::stores {

// The address of the App Store search hints for a typed text.
std::string hints_address(std::string_view text);

// The storefront header value for a storefront number: "143441-1,29".
std::string storefront_header(std::uint32_t storefront);

// The suggestion texts of a hints answer in its order, repeats kept; Unreadable
// "not a suggestion list" when the answer is no property list.
StoreResult<std::vector<std::string>> read_hints(std::string_view answer);

}  // namespace velmora::stores
