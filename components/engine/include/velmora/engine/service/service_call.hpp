#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "velmora/engine/host/api_error.hpp"
#include "velmora/engine/service/service_client.hpp"

namespace velmora::engine {

class Engine;

// The engine's requests to the online service, through its one service client (an engine
// without one answers as if the service could not be reached).
ApiResult<nlohmann::json> send_signed_request(Engine& engine, const ServiceRequest& request);

// Signed with this computer's device key: what every feature request goes through.
ApiResult<nlohmann::json> call_service(Engine& engine, std::string_view method,
                                       std::string_view path,
                                       std::optional<nlohmann::json> body = std::nullopt,
                                       std::optional<std::string> idem = std::nullopt,
                                       std::stop_token stop = {});

}  // namespace velmora::engine
