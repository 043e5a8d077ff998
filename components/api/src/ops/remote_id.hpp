#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace velmora::api {

// Whether an id the online service gave (a channel, a ticket) may go into a request path: 1 to 63
// bytes, each an ASCII letter, digit or "-".
bool is_remote_id(std::string_view id);

// The arguments object as a request body: the object as given, or {} when the arguments are not
// an object (every argument then reads as absent).
nlohmann::json arguments_body(const nlohmann::json& args);

}  // namespace velmora::api
