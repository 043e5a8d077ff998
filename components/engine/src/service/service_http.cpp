/*
 * Carries service requests over HTTPS with libcurl. Each send sets up its own easy handle, and
 * callbacks collect the headers and the body into a local struct that becomes the answer. Handles
 * share data through a pool that lives as long as the transport object. Any HTTP status counts as
 * an answer here; only transport failures and stops come back as error text.
 */
#include "velmora/engine/service/service_http.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <array>

#include "velmora/engine/service/service_options.hpp"
#include "velmora/stores/http/curl_pool.hpp"
#include "velmora/stores/http/hosts.hpp"

namespace velmora::engine {

std::string service_user_agent() {
    return fmt::format("Velmora/{} (desktop app; +{})", kAppVersion, stores::maker_site);
}

std::optional<std::string_view> ServiceHttpAnswer::header(std::string_view name) const {
    return stores::find_header(headers, name);
}

namespace {

constexpr std::string_view kStopped = "stopped";

// Collects one transfer. The callbacks receive its address, so it has to stay in place until
// curl_easy_perform returns.
struct Exchange {
    std::uint16_t status = 0;
    stores::Headers headers;
    std::string body;
};

// libcurl calls this once for each header line. A status line opens a new block of headers, so
// those gathered before it are thrown away. Returning anything other than the full length would
// make libcurl abort the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& ex = *static_cast<Exchange*>(user);
    const std::size_t length = size * count;
    const std::string_view line(data, length);
    if (stores::status_line_code(line)) {
        ex.headers.clear();  // interim answers (100 Continue) are dropped
        return length;
    }
    stores::add_header_line(ex.headers, line);
    return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& ex = *static_cast<Exchange*>(user);
    // A body may arrive in several pieces, and they are not null-terminated, so each is appended
    // by its length.
    ex.body.append(data, size * count);
    return size * count;
}

// Called by libcurl while it waits (at least once a second): non-zero ends the exchange.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::stop_token*>(user)->stop_requested() ? 1 : 0;
}

class CurlServiceHttp final : public ServiceHttp {
  public:
    CurlServiceHttp(ServiceHttpOptions options, std::unique_ptr<stores::CurlPool> pool)
        : options_(std::move(options)), pool_(std::move(pool)) {}

    std::expected<ServiceHttpAnswer, std::string> send(
        const ServiceHttpRequest& request) const override {
        // The guard frees the handle on every return path below.
        stores::CurlEasy guard(curl_easy_init(), curl_easy_cleanup);
        CURL* easy = guard.get();
        if (easy == nullptr) {
            return std::unexpected("out of memory");
        }
        // curl adds these on its own for a body; the service asks for none of them.
        const stores::CurlList header_list =
            request.body ? stores::curl_header_list(request.headers, {"Expect:"})
                         : stores::curl_header_list(request.headers, {"Expect:", "Content-Type:"});

        Exchange ex;
        std::array<char, CURL_ERROR_SIZE> error_text{};
        curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(easy, CURLOPT_SHARE, pool_->share());
        // Keeps libcurl from using signals for timeouts, which is needed when transfers run on
        // several threads.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
        // A redirect is returned as an ordinary 3xx answer, so the signed headers are not carried
        // on to another address.
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy, CURLOPT_USERAGENT, options_.user_agent.c_str());
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(options_.connect_timeout.count()));
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                         static_cast<long>(options_.total_timeout.count()));
        // libcurl keeps a pointer to this list and does not copy it, so header_list must live
        // until the transfer has ended.
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, header_list.get());
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &ex);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &ex);
        // The buffer starts zeroed, so a non-empty first character later shows that libcurl wrote
        // a message.
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text.data());
        if (request.method == "GET") {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        } else {
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }
        if (request.body) {
            // libcurl reads the body from the request's own memory, so the request must stay
            // unchanged during the transfer. The explicit size lets the body contain zero bytes.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body->data());
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(request.body->size()));
        } else if (request.method != "GET") {
            curl_easy_setopt(easy, CURLOPT_NOBODY, 0L);
        }
        // For tests, the empty proxy string turns off proxies, including those set in the
        // environment. Connections go to the pool's address while the URL keeps its host, and the
        // given CA is used for the certificate check. CURL_BLOB_COPY is needed because ca goes out
        // of scope before the transfer starts.
        if (const auto& test = options_.test_transport) {
            curl_easy_setopt(easy, CURLOPT_PROXY, "");
            curl_easy_setopt(easy, CURLOPT_CONNECT_TO, pool_->connect_to());
            curl_blob ca{const_cast<char*>(test->ca_pem.data()), test->ca_pem.size(),
                         CURL_BLOB_COPY};
            curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &ca);
        }
        // A request that was stopped beforehand returns here without opening a connection.
        if (request.stop.stop_requested()) {
            return std::unexpected(std::string(kStopped));
        }
        // Progress callbacks are off by default, and setting NOPROGRESS to 0 turns them on. A
        // token that can never be stopped does without them.
        if (request.stop.stop_possible()) {
            curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, on_progress);
            curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &request.stop);
        }
        const CURLcode code = curl_easy_perform(easy);
        // A stop is reported with fixed text instead of libcurl's abort message, so it looks the
        // same as a stop noticed before the transfer.
        if (code == CURLE_ABORTED_BY_CALLBACK && request.stop.stop_requested()) {
            return std::unexpected(std::string(kStopped));
        }
        if (code != CURLE_OK) {
            // The buffer holds the more specific message when there is one; otherwise the general
            // text for the code is used.
            return std::unexpected(error_text[0] != '\0' ? std::string(error_text.data())
                                                         : std::string(curl_easy_strerror(code)));
        }
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        return ServiceHttpAnswer{static_cast<std::uint16_t>(status), std::move(ex.headers),
                                 std::move(ex.body)};
    }

  private:
    ServiceHttpOptions options_;
    std::unique_ptr<stores::CurlPool> pool_;
};

}  // namespace

// The pool is created first because it reads options.test_transport, and options is moved into the
// transport afterwards. If the pool cannot be created, its error is returned and no transport is
// made.
std::expected<std::shared_ptr<ServiceHttp>, std::string> make_service_http(
    ServiceHttpOptions options) {
    auto pool = stores::CurlPool::create(options.test_transport);
    if (!pool) {
        return std::unexpected(pool.error());
    }
    auto http = std::make_shared<CurlServiceHttp>(std::move(options), std::move(*pool));
    return http;
}

}  // namespace velmora::engine
