#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "velmora/engine/host/api_error.hpp"
#include "velmora/engine/host/engine.hpp"

namespace velmora::api {

// Who calls, for the failure log: the shell's calls log every failure at info level; the AI
// tools' calls log only the engine's own faults there (an unknown operation, INTERNAL,
// DISK_FULL, DATA_DAMAGED, DATA_TOO_NEW), and an agent's mistakes and the store's or the
// service's failures at debug level, so that an agent trying arguments does not fill the log.
enum class Caller { shell, ai_tools };

// Runs one engine operation: `method` is matched byte for byte against the operation names,
// `args` is the operation's arguments object (null counts as {}; any other value that is not an
// object makes every argument absent). Answers the operation's JSON value (objects with their
// keys in ascending byte order) or the ApiError it failed with; an unknown name answers
// NOT_FOUND "There is no “{method}”.". Every failure is logged once (see `Caller`). Any number of
// calls may run at the same time; `stop` ends an operation that waits for the network at its
// current wait (what it committed stays).
engine::ApiResult<nlohmann::json> dispatch_call(const std::shared_ptr<engine::Engine>& engine,
                                                std::string_view method, nlohmann::json args,
                                                std::stop_token stop = {},
                                                Caller caller = Caller::shell);

// The same call answered as its JSON text: byte for byte `dispatch_call(…)->dump(-1, ' ', false,
// invalid)` (a dump that throws throws here too), with the same failures and logging. The
// answers of many rows (the keyword table) are written straight from their rows, without a JSON
// value between.
engine::ApiResult<std::string> dispatch_text(
    const std::shared_ptr<engine::Engine>& engine, std::string_view method, nlohmann::json args,
    std::stop_token stop = {}, Caller caller = Caller::shell,
    nlohmann::json::error_handler_t invalid = nlohmann::json::error_handler_t::strict);

// Every operation name of the engine API, by family.
std::span<const std::string_view> operation_names();

// Whether `dispatch_call` answers `name` with an operation (false for names whose operation is
// not part of this build yet: they answer NOT_FOUND like any unknown name).
bool operation_available(std::string_view name);

}  // namespace velmora::api
