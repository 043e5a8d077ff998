#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "velmora/api/dispatch/args.hpp"
#include "velmora/engine/host/api_error.hpp"

namespace velmora::api {

// Whether an id the online service gave (a channel, a ticket) may go into a request path: 1 to 63
// bytes, each an ASCII letter, digit or "-".
bool is_remote_id(std::string_view id);

// The `id` argument as it may go into a path; NOT_FOUND for one the service cannot have given.
engine::ApiResult<std::string> remote_id_argument(const Args& args);

// The arguments object as a request body: the object as given, or {} when the arguments are not
// an object (every argument then reads as absent).
nlohmann::json arguments_body(const nlohmann::json& args);

}  // namespace velmora::api
