#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "velmora/core/time/clock.hpp"
#include "velmora/engine/host/api_error.hpp"
#include "velmora/engine/service/service_http.hpp"
#include "velmora/engine/service/signing.hpp"

namespace velmora::engine {

// One request to the online service.
struct ServiceRequest {
    // Present: the request is signed with the device key ("x-device", "x-time", "x-signature").
    std::optional<std::string> device;
    // Sent as "idempotency-key" so that the service drops a repeated delivery.
    std::optional<std::string> idem;
    std::string method;  // "GET", "POST", "DELETE"
    // Under the base address, starting with "/v1/", query included.
    std::string path;
    // Sent as compact JSON with "content-type: application/json".
    std::optional<nlohmann::json> body;
    // Fired: the request ends at its current wait, answered as the service not reached.
    std::stop_token stop;
};

struct ServiceClientOptions {
    // An https origin without a trailing slash; `default_service_base()` unless a test says.
    std::string base;
    std::shared_ptr<ServiceHttp> http;
    const core::Clock* clock = nullptr;  // none: the computer's clock
    // The public key the service's configuration must be signed with; none: nothing verifies.
    std::optional<PublicKey> config_key;
};

// The engine's link to the online service: base address, shared HTTP client, the device identity
// and the server clock offset (service clock minus local clock, in memory only). Shared by every
// thread; nothing here serialises requests.
class ServiceClient {
  public:
    explicit ServiceClient(ServiceClientOptions options);

    const std::string& base() const { return base_; }
    const ServiceHttp& http() const { return *http_; }
    const core::Clock& clock() const { return *clock_; }
    const std::optional<PublicKey>& config_key() const { return config_key_; }

    // The device identity: the id is the key's public half in base64url.
    void set_device(SigningKey key);
    std::optional<std::string> device_id() const;
    // Signs with the device key; none without one.
    std::optional<std::string> sign(std::string_view text) const;

    std::int64_t clock_offset() const { return offset_.load(); }
    void set_clock_offset(std::int64_t seconds) { offset_.store(seconds); }

  private:
    std::string base_;
    std::shared_ptr<ServiceHttp> http_;
    const core::Clock* clock_;
    std::optional<PublicKey> config_key_;
    mutable std::mutex device_mutex_;
    std::optional<SigningKey> device_;
    std::atomic<std::int64_t> offset_{0};
};

// Why a path may not be sent: it must start with "/v1/" and hold no "@", blank or control
// character. Paths can come from stored outbox items (a restored backup, for one).
std::optional<std::string> service_path_problem(std::string_view path);

// Sends the request at most twice (once more after a refused signature when the service's clock
// is more than 60 s away from ours, which corrects the offset) and answers the body as JSON
// (null when empty or not JSON) or the `ApiError` of the answer or of the transport.
ApiResult<nlohmann::json> send_signed_request(ServiceClient& client, const ServiceRequest& request);

// What every feature calls: the request signed under this computer's device id (unsigned while
// the client holds none).
ApiResult<nlohmann::json> call_service(ServiceClient& client, std::string_view method,
                                       std::string_view path,
                                       std::optional<nlohmann::json> body = std::nullopt,
                                       std::optional<std::string> idem = std::nullopt,
                                       std::stop_token stop = {});

}  // namespace velmora::engine
