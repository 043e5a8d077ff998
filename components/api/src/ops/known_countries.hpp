#pragma once

#include <span>
#include <string>
#include <vector>

#include "velmora/core/country_code.hpp"

namespace velmora::api {

// The codes of the country table among `texts`, in their order. A text that is no such code is
// passed over: nothing is stored under it, so an operation that only reads has nothing to show
// for it.
std::vector<core::CountryCode> known_countries(std::span<const std::string> texts);

}  // namespace velmora::api
