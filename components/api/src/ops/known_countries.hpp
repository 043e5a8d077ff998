#pragma once

#include <span>
#include <string>
#include <vector>

#include "velmora/core/stores/country_code.hpp"

namespace velmora::api {

// The codes of the country table among `texts`, in their order, each once. A text that is no
// such code is passed over: nothing is stored under it, so an operation that only reads has
// nothing to show for it.
std::vector<core::CountryCode> known_countries(std::span<const std::string> texts);

// The codes in their order with every repeat dropped, so that a list costs what its distinct
// codes cost however long it is.
std::vector<core::CountryCode> distinct_countries(std::vector<core::CountryCode> codes);

}  // namespace velmora::api
