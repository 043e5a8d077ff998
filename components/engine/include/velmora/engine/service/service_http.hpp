#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmora/stores/http/http_client.hpp"

namespace velmora::engine {

// The online service's HTTP settings: its own User-Agent, 10 s to connect, 30 s in all.
struct ServiceHttpOptions {
    std::string user_agent;
    std::chrono::milliseconds connect_timeout{10'000};
    std::chrono::milliseconds total_timeout{30'000};
    // Tests: the connections go to a loopback fake that only the test authority vouches for.
    std::optional<stores::TestTransport> test_transport;
};

// "Velmora/{version} (desktop app; +{maker's site})".
std::string service_user_agent();

// One exchange as the transport sends it; headers in the order given.
struct ServiceHttpRequest {
    std::string method;  // "GET", "POST", "DELETE"
    std::string url;     // https only
    stores::Headers headers;
    std::optional<std::string> body;
    // Fired: the exchange ends at its current wait with the text "stopped".
    std::stop_token stop;
};

struct ServiceHttpAnswer {
    std::uint16_t status = 0;
    stores::Headers headers;  // names in lower case, values trimmed
    std::string body;

    std::optional<std::string_view> header(std::string_view name) const;
};

// The HTTPS client of the online service, made once and shared by every thread: one libcurl
// connection pool, no redirects followed, https only. A failure before the whole answer came
// (no connection, TLS, time-out, a body that breaks off) is the library's error text.
class ServiceHttp {
  public:
    virtual ~ServiceHttp() = default;
    virtual std::expected<ServiceHttpAnswer, std::string> send(
        const ServiceHttpRequest& request) const = 0;
};

// The libcurl client; the library's text when it cannot be set up.
std::expected<std::shared_ptr<ServiceHttp>, std::string> make_service_http(
    ServiceHttpOptions options);

}  // namespace velmora::engine
