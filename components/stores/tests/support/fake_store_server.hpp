#pragma once

#include <httplib.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "velmora/stores/http/http_client.hpp"
#include "velmora/stores/http/store_client.hpp"
#include "velmora/testing/test_ca.hpp"

namespace velmora::stores::testing {

using velmora::testing::test_certificates;
using velmora::testing::TestCertificates;
using velmora::testing::untrusted_certificates;

// One request as the fake received it.
struct RecordedRequest {
    std::string method;
    std::string host;    // the Host header, as sent
    std::string target;  // path and query, exactly as sent
    std::string path;    // decoded by the server
    Headers headers;     // names in lower case, in arrival order

    // The first header of that (lower-case) name, or "".
    std::string header(std::string_view name) const;
};

// An HTTPS server on 127.0.0.1 that stands in for every store host: the client keeps the real
// host names, and `transport()` sends its connections here and trusts the test authority.
// Unknown paths answer 404. Handlers run on the server's threads.
class FakeStoreServer {
  public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    explicit FakeStoreServer(const TestCertificates& certs = test_certificates());
    ~FakeStoreServer();
    FakeStoreServer(const FakeStoreServer&) = delete;
    FakeStoreServer& operator=(const FakeStoreServer&) = delete;

    std::uint16_t port() const { return port_; }

    // Answers requests for `path` (exact, without the query) with `handler`.
    void on(const std::string& path, Handler handler);
    // Answers requests for `path` with a fixed status, body and extra headers.
    void answer(const std::string& path, int status, std::string body,
                std::string content_type = "text/html; charset=utf-8", Headers headers = {});

    std::vector<RecordedRequest> requests() const;
    std::size_t request_count() const;

    // Every host on port 443 goes to this server; only the test authority is trusted.
    TestTransport transport() const;
    // The store HTTP settings with `transport()`.
    HttpOptions http_options() const;
    // Store client options over this server with the given clock and jitter (none: the real ones).
    StoreClientOptions client_options(core::Clock* clock = nullptr, Jitter* jitter = nullptr) const;
    // A store client over this server.
    std::shared_ptr<StoreClient> make_client(core::Clock* clock = nullptr,
                                             Jitter* jitter = nullptr) const;

  private:
    void handle(const httplib::Request& req, httplib::Response& res);

    std::unique_ptr<httplib::SSLServer> server_;
    std::uint16_t port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::map<std::string, Handler> handlers_;
    std::vector<RecordedRequest> requests_;
};

// A transport to a loopback port that nothing listens on (connections are refused).
TestTransport refused_transport();

// A loopback TCP server that accepts connections and never answers (a stalled store).
class SilentServer {
  public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    std::uint16_t port() const { return port_; }
    // Every host on port 443 goes to this server.
    TestTransport transport() const;

  private:
    int listener_ = -1;
    std::uint16_t port_ = 0;
};

// A loopback port that was free a moment ago and has no listener.
std::uint16_t closed_port();

// Repeatable stand-ins for the pacing's jitter.
class FixedJitter final : public Jitter {
  public:
    explicit FixedJitter(double value) : value_(value) {}
    double draw() override { return value_; }
    void set(double value) { value_ = value; }

  private:
    double value_;
};

}  // namespace velmora::stores::testing
