#pragma once

// Readers of the two embedded tables, apart from the embedded bytes so that a damaged table can
// be tried out. Both stop the process when the text does not read.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/core/pages/topics.hpp"
#include "velmora/core/stores/country.hpp"

namespace velmora::core::detail {

using TopicTable = std::map<std::string, std::vector<Topic>, std::less<>>;

std::vector<Country> parse_countries(std::string_view json);
TopicTable parse_topics(std::string_view json);

}  // namespace velmora::core::detail
