#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string_view>

namespace velmora::stores {

// The value a JSON Pointer (RFC 6901) names inside `root`, or null when it names nothing. The
// empty pointer names the root; a pointer must otherwise start with "/". Array steps take only
// plain decimal indexes inside the array ("01", "+1" and "-" name nothing); steps into a scalar
// name nothing.
const nlohmann::json* resolve_pointer(const nlohmann::json& root, std::string_view pointer);

// The string at the pointer, or null when there is none or the value is not a string.
const std::string* string_at(const nlohmann::json& root, std::string_view pointer);

}  // namespace velmora::stores
