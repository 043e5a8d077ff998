#include "velmora/stores/http/http_client.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fmt/format.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "velmora/stores/http/curl_pool.hpp"
#include "velmora/stores/http/hosts.hpp"

namespace velmora::stores {

HttpOptions store_http_options() {
    HttpOptions options;
    options.user_agent = std::string(store_user_agent);
    return options;
}

std::optional<std::string_view> find_header(const Headers& headers, std::string_view name) {
    for (const auto& [key, value] : headers) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

std::optional<std::string_view> HttpResponse::header(std::string_view name) const {
    return find_header(headers, name);
}

std::optional<SystemProxy> system_proxy_from_environment() {
    const auto variable = [](std::initializer_list<const char*> names) -> std::string {
        for (const char* name : names) {
            if (const char* value = std::getenv(name); value != nullptr && *value != '\0') {
                return value;
            }
        }
        return {};
    };
    std::string url = variable({"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"});
    if (url.empty()) {
        return std::nullopt;
    }
    return SystemProxy{std::move(url), variable({"no_proxy", "NO_PROXY"})};
}

namespace {

// Where a proxy listens: its host (an address or a name) and port.
struct ProxyEndpoint {
    std::string host;
    std::uint16_t port = 0;
};

// The host and port of a proxy's address; none when it cannot be read (the HTTP library then
// fails the request itself). Without a port the HTTP library's own defaults apply: 443 for an
// https proxy, 1080 for every other.
std::optional<ProxyEndpoint> proxy_endpoint(std::string_view address) {
    auto url = Url::parse(address);
    if ((!url || url->host().empty()) && address.find("://") == std::string_view::npos) {
        url = Url::parse("http://" + std::string(address));
    }
    if (!url || url->host().empty()) {
        return std::nullopt;
    }
    std::string host = url->host();
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    const std::uint16_t port = url->port().value_or(url->scheme() == "https" ? 443 : 1080);
    return ProxyEndpoint{std::move(host), port};
}

}  // namespace

struct HttpClient::State {
    HttpOptions options;
    std::optional<ProxySettings> proxy;
    // The system's proxy, for a client without an explicit one.
    std::optional<SystemProxy> system_proxy;
    // Where the explicit or the system's proxy listens.
    std::optional<ProxyEndpoint> proxy_endpoint;
    std::unique_ptr<CurlPool> pool;
    // The addresses and ports ("ADDRESS PORT") the test transport's catch-all connect-to
    // entries lead to (the fakes).
    std::vector<std::string> fake_addresses;
};

namespace {

bool is_followed_redirect(std::uint16_t status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// What one exchange (one hop) collects while curl runs it.
struct Exchange {
    const HttpRequest* request = nullptr;
    std::uint16_t status = 0;
    Headers headers;
    bool head_done = false;
    bool stopped_after_head = false;
    bool too_large = false;
    bool refused_address = false;
    std::string body;
    const std::vector<std::string>* fake_addresses = nullptr;
    const ProxyEndpoint* proxy = nullptr;  // where the proxy of this request listens, if any
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& ex = *static_cast<Exchange*>(user);
    const std::size_t length = size * count;
    const std::string_view line(data, length);
    if (const auto status = status_line_code(line)) {
        // A new status line: the head of this answer starts here (interim answers are dropped).
        ex.headers.clear();
        ex.status = *status;
        return length;
    }
    if (line == "\r\n" || line == "\n") {
        if (ex.status >= 100 && ex.status < 200) {
            return length;  // an interim answer; the real one follows
        }
        ex.head_done = true;
        const bool redirect = is_followed_redirect(ex.status) &&
                              std::any_of(ex.headers.begin(), ex.headers.end(),
                                          [](const auto& h) { return h.first == "location"; });
        const bool wanted =
            !redirect && ex.request->read_body_for && ex.request->read_body_for(ex.status);
        if (!wanted) {
            ex.stopped_after_head = true;
            return 0;  // stop here: the body is not read
        }
        return length;
    }
    add_header_line(ex.headers, line);
    return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& ex = *static_cast<Exchange*>(user);
    const std::size_t length = size * count;
    if (ex.body.size() + length > ex.request->body_limit) {
        ex.too_large = true;
        return 0;
    }
    ex.body.append(data, length);
    return length;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto& ex = *static_cast<Exchange*>(user);
    return ex.request->stop.stop_requested() ? 1 : 0;
}

// Whether an address may be reached from the internet: not loopback, private (RFC 1918, unique
// local), link-local, carrier-grade NAT or unspecified, also when written as IPv4 in IPv6.
bool is_public_address(const sockaddr* address) {
    const auto v4_is_public = [](std::uint32_t host_order) {
        const auto in = [host_order](std::uint32_t net, int bits) {
            return (host_order >> (32 - bits)) == (net >> (32 - bits));
        };
        return !(in(0x00000000, 8) || in(0x7F000000, 8) || in(0x0A000000, 8) ||
                 in(0xAC100000, 12) || in(0xC0A80000, 16) || in(0xA9FE0000, 16) ||
                 in(0x64400000, 10));
    };
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        return v4_is_public(ntohl(v4->sin_addr.s_addr));
    }
    if (address->sa_family == AF_INET6) {
        const auto& a = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&a)) {
            std::uint32_t v4 = 0;
            std::memcpy(&v4, a.s6_addr + 12, sizeof v4);
            return v4_is_public(ntohl(v4));
        }
        const bool unique_local = (a.s6_addr[0] & 0xFE) == 0xFC;
        return !(IN6_IS_ADDR_LOOPBACK(&a) || IN6_IS_ADDR_UNSPECIFIED(&a) ||
                 IN6_IS_ADDR_LINKLOCAL(&a) || IN6_IS_ADDR_SITELOCAL(&a) || unique_local);
    }
    return false;
}

std::string address_text(const sockaddr* address) {
    std::array<char, INET6_ADDRSTRLEN> text{};
    const void* raw =
        address->sa_family == AF_INET6
            ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr)
            : &reinterpret_cast<const sockaddr_in*>(address)->sin_addr;
    if (inet_ntop(address->sa_family, raw, text.data(), text.size()) == nullptr) {
        return {};
    }
    return text.data();
}

std::uint16_t address_port(const sockaddr* address) {
    if (address->sa_family == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6*>(address)->sin6_port);
    }
    return ntohs(reinterpret_cast<const sockaddr_in*>(address)->sin_port);
}

// Whether `target` is where the proxy listens: its port, and its address or one its name
// resolves to (looked up only for an address that is not public, the one case that asks).
bool is_proxy_address(const sockaddr* target, const ProxyEndpoint& proxy) {
    if (address_port(target) != proxy.port) {
        return false;
    }
    const std::string wanted = address_text(target);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(proxy.host.c_str(), nullptr, &hints, &found) != 0) {
        return false;
    }
    bool same = false;
    for (const addrinfo* a = found; a != nullptr && !same; a = a->ai_next) {
        same = a->ai_family == target->sa_family && address_text(a->ai_addr) == wanted;
    }
    ::freeaddrinfo(found);
    return same;
}

// Opens the socket of a connection only to a public address (or a test fake), or to the
// request's proxy.
curl_socket_t open_public_socket(void* user, curlsocktype, curl_sockaddr* address) {
    auto& ex = *static_cast<Exchange*>(user);
    const auto* target = &address->addr;
    const std::string place = address_text(target) + " " + std::to_string(address_port(target));
    const bool fake = std::ranges::find(*ex.fake_addresses, place) != ex.fake_addresses->end();
    if (!fake && !is_public_address(target) &&
        (ex.proxy == nullptr || !is_proxy_address(target, *ex.proxy))) {
        ex.refused_address = true;
        return CURL_SOCKET_BAD;
    }
    return ::socket(address->family, address->socktype, address->protocol);
}

// The target of each catch-all entry ("::HOST:PORT") as "HOST PORT", brackets taken off an
// IPv6 host.
std::vector<std::string> catch_all_targets(const std::optional<TestTransport>& test) {
    std::vector<std::string> hosts;
    if (!test) {
        return hosts;
    }
    for (std::string_view entry : test->connect_to) {
        if (!entry.starts_with("::")) {
            continue;
        }
        entry.remove_prefix(2);
        const auto colon = entry.rfind(':');
        std::string_view host = entry.substr(0, colon);
        const std::string_view port =
            colon == std::string_view::npos ? std::string_view() : entry.substr(colon + 1);
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
            host = host.substr(1, host.size() - 2);
        }
        hosts.push_back(std::string(host) + " " + std::string(port));
    }
    return hosts;
}

HttpErrorKind kind_of(CURLcode code, bool head_done) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return HttpErrorKind::timeout;
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_PROXY:
            return HttpErrorKind::connect;
        case CURLE_SEND_ERROR:
            return HttpErrorKind::send;
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
            // Broken before any answer came: the request did not get through.
            return head_done ? HttpErrorKind::other : HttpErrorKind::send;
        default:
            return HttpErrorKind::other;
    }
}

template <typename T>
void set(CURL* easy, CURLoption option, T value) {
    curl_easy_setopt(easy, option, value);
}

// The options every transfer carries: the address, the shared connections, https only with no
// redirects followed by the HTTP library, the limits of time, and where head and body go.
void set_transfer(CURL* easy, const HttpOptions& options, const CurlPool& pool, const Url& url,
                  std::chrono::milliseconds left, curl_slist* headers, Exchange& ex,
                  char* error_text) {
    set(easy, CURLOPT_URL, url.text().c_str());
    set(easy, CURLOPT_SHARE, pool.share());
    set(easy, CURLOPT_NOSIGNAL, 1L);
    set(easy, CURLOPT_PROTOCOLS_STR, "https");
    set(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    set(easy, CURLOPT_FOLLOWLOCATION, 0L);
    set(easy, CURLOPT_USERAGENT, options.user_agent.c_str());
    set(easy, CURLOPT_ACCEPT_ENCODING, "gzip, br");
    set(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
    set(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    set(easy, CURLOPT_HTTPHEADER, headers);
    set(easy, CURLOPT_HEADERFUNCTION, on_header);
    set(easy, CURLOPT_HEADERDATA, &ex);
    set(easy, CURLOPT_WRITEFUNCTION, on_body);
    set(easy, CURLOPT_WRITEDATA, &ex);
    set(easy, CURLOPT_NOPROGRESS, 0L);
    set(easy, CURLOPT_XFERINFOFUNCTION, on_progress);
    set(easy, CURLOPT_XFERINFODATA, &ex);
    set(easy, CURLOPT_ERRORBUFFER, error_text);
    set(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
}

// The user's proxy, else the system's, else none.
void set_proxy(CURL* easy, const std::optional<ProxySettings>& proxy,
               const std::optional<SystemProxy>& system_proxy) {
    if (proxy) {
        set(easy, CURLOPT_PROXY, proxy->url.c_str());
        // The user's proxy carries every request: the system's no-proxy list does not apply.
        set(easy, CURLOPT_NOPROXY, "");
        if (!proxy->user.empty() || !proxy->password.empty()) {
            set(easy, CURLOPT_PROXYUSERNAME, proxy->user.c_str());
            set(easy, CURLOPT_PROXYPASSWORD, proxy->password.c_str());
        }
    } else if (system_proxy) {
        // Given here rather than left to the HTTP library's own reading of the environment,
        // so that the client knows the proxy's address (see `public_addresses_only`).
        set(easy, CURLOPT_PROXY, system_proxy->url.c_str());
        set(easy, CURLOPT_NOPROXY, system_proxy->no_proxy.c_str());
    } else {
        set(easy, CURLOPT_PROXY, "");  // no proxy (under the test transport: the fake)
    }
}

// Under the test transport every address leads to the fakes, whose certificates the test CA signs.
void set_test_transport(CURL* easy, const TestTransport& test, const CurlPool& pool) {
    set(easy, CURLOPT_CONNECT_TO, pool.connect_to());
    curl_blob ca{const_cast<char*>(test.ca_pem.data()), test.ca_pem.size(), CURL_BLOB_COPY};
    set(easy, CURLOPT_CAINFO_BLOB, &ca);
    set(easy, CURLOPT_PROXY_CAINFO_BLOB, &ca);
}

// Connections go to public addresses only (and to the proxy, where one carries the request).
void set_public_addresses_only(CURL* easy, const std::optional<ProxyEndpoint>& proxy_endpoint,
                               Exchange& ex) {
    ex.proxy = proxy_endpoint ? &*proxy_endpoint : nullptr;
    set(easy, CURLOPT_OPENSOCKETFUNCTION, open_public_socket);
    set(easy, CURLOPT_OPENSOCKETDATA, &ex);
}

// Why a finished transfer failed, or nothing when it brought an answer.
std::optional<HttpError> transfer_error(CURL* easy, CURLcode code, const Exchange& ex,
                                        const std::stop_token& stop, const char* error_text,
                                        bool explicit_proxy) {
    if (code != CURLE_OK && ex.refused_address) {
        return HttpError{HttpErrorKind::not_allowed,
                         "refused to connect to a local or private address"};
    }
    if (ex.too_large) {
        return HttpError{HttpErrorKind::too_large, "the body is too large"};
    }
    if (code == CURLE_ABORTED_BY_CALLBACK && stop.stop_requested()) {
        return HttpError{HttpErrorKind::stopped, "the request was stopped"};
    }
    if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && ex.stopped_after_head)) {
        std::string text =
            error_text[0] != '\0' ? std::string(error_text) : std::string(curl_easy_strerror(code));
        HttpError error{kind_of(code, ex.head_done), std::move(text)};
        long connect_code = 0;
        if (explicit_proxy &&
            curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connect_code) == CURLE_OK &&
            connect_code >= 300 && connect_code <= 999) {
            error.proxy_status = static_cast<std::uint16_t>(connect_code);
        }
        return error;
    }
    return std::nullopt;
}

// Where a redirect leads, when it may be followed.
core::Result<Url, HttpError> redirect_target(const Url& current, std::string_view location,
                                             const HttpRequest& request, int redirects,
                                             int max_redirects) {
    if (redirects >= max_redirects) {
        return std::unexpected(HttpError{
            HttpErrorKind::other, fmt::format("too many redirects (more than {})", max_redirects)});
    }
    auto next = current.resolve(location);
    if (!next) {
        return std::unexpected(
            HttpError{HttpErrorKind::other, "bad redirect address: " + next.error()});
    }
    if (next->scheme() != "https") {
        return std::unexpected(
            HttpError{HttpErrorKind::other,
                      fmt::format("refused a redirect to a {} address", next->scheme())});
    }
    if (request.allow_redirect && !request.allow_redirect(*next)) {
        return std::unexpected(
            HttpError{HttpErrorKind::not_allowed, "a redirect led to a closed address"});
    }
    return std::move(*next);
}

}  // namespace

HttpClient::HttpClient(std::unique_ptr<State> state) : state_(std::move(state)) {}

HttpClient::~HttpClient() = default;

const HttpOptions& HttpClient::options() const {
    return state_->options;
}

std::optional<std::string> HttpClient::proxy_address() const {
    if (!state_->proxy) {
        return std::nullopt;
    }
    return state_->proxy->url;
}

core::Result<std::shared_ptr<HttpClient>, std::string> HttpClient::create(
    HttpOptions options, std::optional<ProxySettings> proxy) {
    auto pool = CurlPool::create(options.test_transport);
    if (!pool) {
        return std::unexpected(pool.error());
    }
    auto state = std::make_unique<State>();
    state->fake_addresses = catch_all_targets(options.test_transport);
    if (!proxy) {
        state->system_proxy = options.system_proxy;
        if (!state->system_proxy && !options.test_transport) {
            state->system_proxy = system_proxy_from_environment();
        }
    }
    if (proxy) {
        state->proxy_endpoint = proxy_endpoint(proxy->url);
    } else if (state->system_proxy) {
        state->proxy_endpoint = proxy_endpoint(state->system_proxy->url);
    }
    state->options = std::move(options);
    state->proxy = std::move(proxy);
    state->pool = std::move(*pool);
    return std::shared_ptr<HttpClient>(new HttpClient(std::move(state)));
}

core::Result<HttpResponse, HttpError> HttpClient::get(const HttpRequest& request) const {
    const State& st = *state_;
    const auto deadline = std::chrono::steady_clock::now() + st.options.total_timeout;
    Url current = request.url;
    for (int redirects = 0;; ++redirects) {
        if (current.scheme() != "https") {
            return std::unexpected(HttpError{
                HttpErrorKind::other,
                fmt::format("only https addresses are fetched, not {}", current.scheme())});
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds::zero()) {
            return std::unexpected(
                HttpError{HttpErrorKind::timeout, "the request took longer than its time limit"});
        }

        CurlEasy guard(curl_easy_init(), curl_easy_cleanup);
        CURL* easy = guard.get();
        if (easy == nullptr) {
            return std::unexpected(HttpError{HttpErrorKind::other, "out of memory"});
        }
        const CurlList header_list = curl_header_list(request.headers);

        Exchange ex;
        ex.request = &request;
        ex.fake_addresses = &st.fake_addresses;
        std::array<char, CURL_ERROR_SIZE> error_text{};
        set_transfer(easy, st.options, *st.pool, current, left, header_list.get(), ex,
                     error_text.data());
        set_proxy(easy, st.proxy, st.system_proxy);
        if (const auto& test = st.options.test_transport)
            set_test_transport(easy, *test, *st.pool);
        if (request.public_addresses_only)
            set_public_addresses_only(easy, st.proxy_endpoint, ex);

        const CURLcode code = curl_easy_perform(easy);
        if (auto error = transfer_error(easy, code, ex, request.stop, error_text.data(),
                                        st.proxy.has_value())) {
            return std::unexpected(std::move(*error));
        }

        HttpResponse response{ex.status, std::move(ex.headers), std::move(ex.body)};
        const auto location = response.header("location");
        if (!is_followed_redirect(response.status) || !location) {
            return response;
        }
        auto next =
            redirect_target(current, *location, request, redirects, st.options.max_redirects);
        if (!next) {
            return std::unexpected(std::move(next.error()));
        }
        current = std::move(*next);
    }
}

StoreResult<std::shared_ptr<HttpClient>> build_http_client(const HttpOptions& options,
                                                           std::optional<ProxySettings> proxy) {
    auto client = HttpClient::create(options, std::move(proxy));
    if (!client) {
        return std::unexpected(StoreError::unreadable(client.error()));
    }
    return *client;
}

namespace {

bool is_proxy_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "socks4" || scheme == "socks4a" ||
           scheme == "socks5" || scheme == "socks5h";
}

}  // namespace

StoreResult<std::shared_ptr<HttpClient>> build_proxied_client(std::string_view address,
                                                              const HttpOptions& options) {
    auto url = Url::parse(address);
    if (!url || url->host().empty()) {
        const std::string first_error = url ? "the address has no host" : url.error();
        if (address.find("://") == std::string_view::npos) {
            url = Url::parse("http://" + std::string(address));
        }
        if (!url || url->host().empty()) {
            return std::unexpected(StoreError::unreadable("proxy address: " + first_error));
        }
    }
    if (!is_proxy_scheme(url->scheme())) {
        return std::unexpected(StoreError::unreadable(
            fmt::format("proxy address: the scheme {} is not a proxy scheme", url->scheme())));
    }
    // An http proxy without a port listens on 80, as for any http address; the HTTP library's
    // own default for proxies is 1080.
    if (url->scheme() == "http" && !url->port()) {
        *url = url->with_port(80);
    }
    ProxySettings proxy{url->without_credentials(), url->user(), url->password()};
    auto client = HttpClient::create(options, std::move(proxy));
    if (!client) {
        return std::unexpected(StoreError::unreadable("proxy address: " + client.error()));
    }
    return *client;
}

StoreError classify_request_error(const HttpError& error) {
    switch (error.kind) {
        case HttpErrorKind::timeout:
            return StoreError::timeout();
        case HttpErrorKind::connect:
        case HttpErrorKind::send:
        case HttpErrorKind::stopped:  // the user paused or the engine stops: no fault of the store
            return StoreError::offline();
        case HttpErrorKind::too_large:
            return StoreError::unreadable("the answer is too large");
        case HttpErrorKind::not_allowed:
            return StoreError::not_allowed();
        case HttpErrorKind::other:
            break;
    }
    return StoreError::unreadable(error.text);
}

}  // namespace velmora::stores
