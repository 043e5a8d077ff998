#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <stop_token>
#include <string_view>

#include "velmora/engine/host/api_error.hpp"
#include "velmora/engine/host/engine.hpp"

namespace velmora::api {

// Runs one engine operation: `method` is matched byte for byte against the operation names,
// `args` is the operation's arguments object (null counts as {}; any other value that is not an
// object makes every argument absent). Answers the operation's JSON value (objects with their
// keys in ascending byte order) or the ApiError it failed with; an unknown name answers
// NOT_FOUND "There is no “{method}”.". Every failure is logged once at info level. Any number of
// calls may run at the same time; `stop` ends an operation that waits for the network at its
// current wait (what it committed stays).
engine::ApiResult<nlohmann::json> dispatch_call(const std::shared_ptr<engine::Engine>& engine,
                                                std::string_view method, nlohmann::json args,
                                                std::stop_token stop = {});

// Every operation name of the engine API, by family.
std::span<const std::string_view> operation_names();

// Whether `dispatch_call` answers `name` with an operation (false for names whose operation is
// not part of this build yet: they answer NOT_FOUND like any unknown name).
bool operation_available(std::string_view name);

}  // namespace velmora::api
