#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmora/core/result.hpp"
#include "velmora/stores/http/http_url.hpp"
#include "velmora/stores/http/store_error.hpp"

namespace velmora::stores {

// Request or answer headers as (name, value) pairs, in order.
using Headers = std::vector<std::pair<std::string, std::string>>;

// The value of the first header named `name` (as stored, so lower case for answer headers).
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name);

// The most a store answer or a picture may hold: 12 MiB.
inline constexpr std::size_t kMaxBodyBytes = 12 * 1024 * 1024;

// An explicit proxy for every request of a client. `url` never holds credentials: the user name
// and password reach the proxy through their own settings, so the address can be shown or logged.
struct ProxySettings {
    std::string url;
    std::string user;
    std::string password;
};

// For tests only: sends requests for the real host names to a loopback fake and trusts the fake's
// authority instead of the system's. Certificates and host names are still checked.
struct TestTransport {
    // Entries "HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT"; an empty HOST or PORT matches any.
    std::vector<std::string> connect_to;
    // The one certificate authority trusted, as PEM.
    std::string ca_pem;
};

// The system's proxy for https requests, as the usual proxy environment variables name it.
struct SystemProxy {
    // The proxy's address as given ("http://127.0.0.1:3128", "proxy.example:8080", ...).
    std::string url;
    // The hosts reached directly, in the HTTP library's form (names, ".domain", "*", addresses).
    std::string no_proxy;
};

// The system's proxy from the environment: "https_proxy", else "HTTPS_PROXY", "all_proxy",
// "ALL_PROXY" (the first that is set and not empty), with "no_proxy" or else "NO_PROXY"; none
// when none of them is set.
std::optional<SystemProxy> system_proxy_from_environment();

struct HttpOptions {
    std::string user_agent;
    std::chrono::milliseconds connect_timeout{15'000};
    // From the start of the request to the end of the answer body, redirects included.
    std::chrono::milliseconds total_timeout{45'000};
    int max_redirects = 4;
    std::optional<TestTransport> test_transport;
    // The system's proxy for a client without an explicit proxy. Unset, it is read from the
    // environment as the client is made, except under the test transport, which never takes a
    // proxy of the machine (a test names its proxy here).
    std::optional<SystemProxy> system_proxy;
};

// The store clients' settings: the store User-Agent, 15 s to connect, 45 s in all, 4 redirects.
HttpOptions store_http_options();

enum class HttpErrorKind : std::uint8_t {
    timeout,      // a time limit ran out
    connect,      // no connection: refused, no route, name not found, TLS handshake failed
    send,         // the request could not be sent (the connection broke before an answer)
    too_large,    // the body went over its limit while it streamed in
    not_allowed,  // a redirect led to an address the caller does not allow
    stopped,      // the caller's stop token fired
    other,        // anything else; the text says what
};

// A failure of the HTTP client, before or while reading an answer.
struct HttpError {
    HttpErrorKind kind;
    std::string text;
    // The status an explicit proxy answered the tunnel request with when it refused it (407
    // asks for credentials); 0 otherwise.
    std::uint16_t proxy_status = 0;
};

struct HttpResponse {
    std::uint16_t status = 0;
    // The final answer's headers; names in lower case, values trimmed.
    Headers headers;
    // Read only for the statuses the request asked for.
    std::string body;

    // The first header of that name (lower case), if any.
    std::optional<std::string_view> header(std::string_view name) const;
};

struct HttpRequest {
    Url url;
    Headers headers;
    std::size_t body_limit = kMaxBodyBytes;
    // Whether the body of an answer with this status is read; when not, only the head is.
    std::function<bool(std::uint16_t)> read_body_for;
    // Checked on every redirect target before it is requested; none lets every https one pass.
    std::function<bool(const Url&)> allow_redirect;
    std::stop_token stop;
    // Refuses to connect to a loopback, private, link-local or unspecified address, whatever name
    // led there (`NotAllowed` without a request). The connection to the proxy's own address
    // (the explicit proxy or the system's) is the one exception: the proxy, often on this
    // computer or in the local network, resolves the names then; a host the system's no-proxy
    // list names is connected to directly and checked. Under the test transport the catch-all
    // connect-to target (its address and port) stands for the internet; an entry for one host
    // stands for its DNS answer.
    bool public_addresses_only = false;
};

// One HTTP client with its connection pool, shared by any number of threads. GET only: https only,
// redirects followed by this code (at most `max_redirects`, each checked), gzip and Brotli decoded,
// bodies read while they stream with a hard limit. Without an explicit proxy the system's proxy
// (`HttpOptions::system_proxy`) applies, with its no-proxy list; an explicit proxy carries every
// request, whatever the system's no-proxy list says.
class HttpClient {
  public:
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // The client, or the library's text of why it could not be built.
    static core::Result<std::shared_ptr<HttpClient>, std::string> create(
        HttpOptions options, std::optional<ProxySettings> proxy = std::nullopt);

    core::Result<HttpResponse, HttpError> get(const HttpRequest& request) const;

    const HttpOptions& options() const;
    // The proxy's address without credentials, when the client has an explicit proxy.
    std::optional<std::string> proxy_address() const;

  private:
    struct State;
    explicit HttpClient(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// The store client's HTTP client with the given options and proxy; `Unreadable` with the HTTP
// library's text when it cannot be built.
StoreResult<std::shared_ptr<HttpClient>> build_http_client(
    const HttpOptions& options, std::optional<ProxySettings> proxy = std::nullopt);

// A client whose every request goes through the proxy at `address` (http, https, socks4, socks4a,
// socks5 or socks5h; "http://" is assumed when the address has no scheme, and port 80 when an
// http address has no port). Credentials in the address are taken out of it and handed to the
// proxy settings. A bad address is `Unreadable` "proxy address: " and why; the address itself is
// never part of the text.
StoreResult<std::shared_ptr<HttpClient>> build_proxied_client(std::string_view address,
                                                              const HttpOptions& options);

// The store error for a failure of the HTTP client (a stopped request is `Offline`).
StoreError classify_request_error(const HttpError& error);

}  // namespace velmora::stores
