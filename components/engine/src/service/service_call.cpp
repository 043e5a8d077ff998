/*
 * Lets code that holds an Engine call the service, passing each request to the engine's client and
 * reporting a missing client as an unreachable service, so callers handle both through the same
 * error path.
 */
#include "velmora/engine/service/service_call.hpp"

#include "velmora/engine/host/engine.hpp"
#include "velmora/engine/service/service_answer.hpp"

namespace velmora::engine {

ApiResult<nlohmann::json> send_signed_request(Engine& engine, const ServiceRequest& request) {
    if (!engine.service) {
        return std::unexpected(service_unreachable("the online service is not set up"));
    }
    return send_signed_request(*engine.service, request);
}

ApiResult<nlohmann::json> call_service(Engine& engine, std::string_view method,
                                       std::string_view path, std::optional<nlohmann::json> body,
                                       std::optional<std::string> idem, std::stop_token stop) {
    if (!engine.service) {
        return std::unexpected(service_unreachable("the online service is not set up"));
    }
    // The client overload adds the device id, if there is one, and builds the request.
    return call_service(*engine.service, method, path, std::move(body), std::move(idem),
                        std::move(stop));
}

}  // namespace velmora::engine
