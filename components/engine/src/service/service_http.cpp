#include "velmora/engine/service/service_http.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <array>
#include <cctype>
#include <mutex>

#include "velmora/engine/service/service_options.hpp"
#include "velmora/stores/http/hosts.hpp"

namespace velmora::engine {

std::string service_user_agent() {
    return fmt::format("Velmora/{} (desktop app; +{})", kAppVersion, stores::maker_site);
}

std::optional<std::string_view> ServiceHttpAnswer::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

namespace {

constexpr std::string_view kStopped = "stopped";

bool global_init() {
    static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ok;
}

std::string trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

struct Exchange {
    std::uint16_t status = 0;
    stores::Headers headers;
    std::string body;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& ex = *static_cast<Exchange*>(user);
    const std::size_t length = size * count;
    const std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
        ex.headers.clear();  // interim answers (100 Continue) are dropped
        return length;
    }
    const auto colon = line.find(':');
    if (colon != std::string_view::npos) {
        std::string name(line.substr(0, colon));
        for (char& c : name) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        ex.headers.emplace_back(std::move(name), trim(line.substr(colon + 1)));
    }
    return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& ex = *static_cast<Exchange*>(user);
    ex.body.append(data, size * count);
    return size * count;
}

// Called by libcurl while it waits (at least once a second): non-zero ends the exchange.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::stop_token*>(user)->stop_requested() ? 1 : 0;
}

void lock_shared(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<std::array<std::mutex, CURL_LOCK_DATA_LAST>*>(user)->at(data).lock();
}

void unlock_shared(CURL*, curl_lock_data data, void* user) {
    static_cast<std::array<std::mutex, CURL_LOCK_DATA_LAST>*>(user)->at(data).unlock();
}

class CurlServiceHttp final : public ServiceHttp {
  public:
    explicit CurlServiceHttp(ServiceHttpOptions options) : options_(std::move(options)) {}
    ~CurlServiceHttp() override {
        if (share_ != nullptr) {
            curl_share_cleanup(share_);
        }
        curl_slist_free_all(connect_to_);
    }

    std::expected<void, std::string> init() {
        share_ = curl_share_init();
        if (share_ == nullptr) {
            return std::unexpected("the HTTP connection pool could not be set up");
        }
        curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, lock_shared);
        curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, unlock_shared);
        curl_share_setopt(share_, CURLSHOPT_USERDATA, &locks_);
        for (const auto data :
             {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
            if (const auto rc = curl_share_setopt(share_, CURLSHOPT_SHARE, data);
                rc != CURLSHE_OK) {
                return std::unexpected(curl_share_strerror(rc));
            }
        }
        if (options_.test_transport) {
            for (const auto& entry : options_.test_transport->connect_to) {
                connect_to_ = curl_slist_append(connect_to_, entry.c_str());
            }
        }
        return {};
    }

    std::expected<ServiceHttpAnswer, std::string> send(
        const ServiceHttpRequest& request) const override {
        CURL* easy = curl_easy_init();
        if (easy == nullptr) {
            return std::unexpected("out of memory");
        }
        std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> guard(easy, curl_easy_cleanup);
        curl_slist* header_list = nullptr;
        for (const auto& [name, value] : request.headers) {
            const std::string line = value.empty() ? name + ";" : name + ": " + value;
            header_list = curl_slist_append(header_list, line.c_str());
        }
        // curl adds these on its own for a body; the service asks for none of them.
        header_list = curl_slist_append(header_list, "Expect:");
        if (!request.body) {
            header_list = curl_slist_append(header_list, "Content-Type:");
        }
        std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers_guard(
            header_list, curl_slist_free_all);

        Exchange ex;
        std::array<char, CURL_ERROR_SIZE> error_text{};
        curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(easy, CURLOPT_SHARE, share_);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy, CURLOPT_USERAGENT, options_.user_agent.c_str());
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(options_.connect_timeout.count()));
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                         static_cast<long>(options_.total_timeout.count()));
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, header_list);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &ex);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &ex);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text.data());
        if (request.method == "GET") {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        } else {
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }
        if (request.body) {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body->data());
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(request.body->size()));
        } else if (request.method != "GET") {
            curl_easy_setopt(easy, CURLOPT_NOBODY, 0L);
        }
        if (const auto& test = options_.test_transport) {
            curl_easy_setopt(easy, CURLOPT_PROXY, "");
            curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connect_to_);
            curl_blob ca{const_cast<char*>(test->ca_pem.data()), test->ca_pem.size(),
                         CURL_BLOB_COPY};
            curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &ca);
        }
        if (request.stop.stop_requested()) {
            return std::unexpected(std::string(kStopped));
        }
        if (request.stop.stop_possible()) {
            curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, on_progress);
            curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &request.stop);
        }
        const CURLcode code = curl_easy_perform(easy);
        if (code == CURLE_ABORTED_BY_CALLBACK && request.stop.stop_requested()) {
            return std::unexpected(std::string(kStopped));
        }
        if (code != CURLE_OK) {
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
    CURLSH* share_ = nullptr;
    mutable std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
    curl_slist* connect_to_ = nullptr;
};

}  // namespace

std::expected<std::shared_ptr<ServiceHttp>, std::string> make_service_http(
    ServiceHttpOptions options) {
    if (!global_init()) {
        return std::unexpected("the HTTP library could not be set up");
    }
    auto http = std::make_shared<CurlServiceHttp>(std::move(options));
    if (auto ok = http->init(); !ok) {
        return std::unexpected(ok.error());
    }
    return http;
}

}  // namespace velmora::engine
