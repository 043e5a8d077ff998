/*
 * Sends requests to the online service, signed with the device key when a device is set. A request
 * is checked before anything goes out, then signed, sent and turned into either a JSON value or an
 * ApiError. The client holds the state shared between calls: the device key behind a mutex, and a
 * clock offset learned from the server. That offset is what makes a second attempt worthwhile
 * after a 401.
 */
#include "velmora/engine/service/service_client.hpp"

#include <fmt/format.h>

#include <cstdlib>

#include "velmora/engine/service/http_date.hpp"
#include "velmora/engine/service/service_answer.hpp"
#include "velmora/engine/service/service_options.hpp"
#include "velmora/stores/http/hosts.hpp"

namespace velmora::engine {

std::string default_service_base() {
    return "https://" + std::string(stores::service_host);
}

// A clock passed in has to outlive the client, since only its address is kept. Without one the
// system clock is used.
ServiceClient::ServiceClient(ServiceClientOptions options)
    : base_(std::move(options.base)),
      http_(std::move(options.http)),
      clock_(options.clock != nullptr ? options.clock : &core::system_clock()),
      config_key_(options.config_key) {
    if (base_.empty()) {
        base_ = default_service_base();
    }
    // Request paths begin with a slash, so trailing slashes are removed here to keep the joined
    // URL from having two in a row.
    while (base_.ends_with('/')) {
        base_.pop_back();
    }
}

// The mutex guards device_ here and in the two readers below, so the key can be replaced while
// other threads are signing.
void ServiceClient::set_device(SigningKey key) {
    std::lock_guard lock(device_mutex_);
    device_ = std::move(key);
}

std::optional<std::string> ServiceClient::device_id() const {
    std::lock_guard lock(device_mutex_);
    if (!device_) {
        return std::nullopt;
    }
    return device_->device_id();
}

std::optional<std::string> ServiceClient::sign(std::string_view text) const {
    std::lock_guard lock(device_mutex_);
    if (!device_) {
        return std::nullopt;
    }
    return device_->sign(text);
}

// Returns the reason a path is refused, or nothing when it is acceptable.
std::optional<std::string> service_path_problem(std::string_view path) {
    if (!path.starts_with("/v1/")) {
        return "the path does not start with /v1/";
    }
    for (const char c : path) {
        // Where char is signed, bytes from 0x80 up would be negative and caught by the <= 0x20
        // test; the cast prevents that.
        const auto b = static_cast<unsigned char>(c);
        if (b == '@') {
            return "the path holds an @";
        }
        if (b <= 0x20 || b == 0x7f) {
            return "the path holds a blank or a control character";
        }
    }
    return std::nullopt;
}

namespace {

ApiError refused_request(std::string detail) {
    return ApiError{std::string(api_code::validation_failed),
                    std::string(api_message::request_not_right), std::move(detail), std::nullopt};
}

}  // namespace

ApiResult<nlohmann::json> send_signed_request(ServiceClient& client,
                                              const ServiceRequest& request) {
    if (auto problem = service_path_problem(request.path)) {
        return std::unexpected(refused_request(fmt::format("path: {}", *problem)));
    }
    // The idempotency key and the device id become header values, so both are checked before a
    // request is built.
    if (request.idem && !is_visible_header_text(*request.idem)) {
        return std::unexpected(refused_request("idempotency key: not visible ASCII"));
    }
    if (request.device && !is_visible_header_text(*request.device)) {
        return std::unexpected(refused_request("device id: not visible ASCII"));
    }
    // Serialized once, so the signature covers exactly the bytes that are sent, on both attempts.
    // dump throws on invalid UTF-8, which is reported as a refused request.
    std::string body_text;
    if (request.body) {
        try {
            body_text = request.body->dump();
        } catch (const nlohmann::json::exception& e) {
            return std::unexpected(refused_request(fmt::format("body: {}", e.what())));
        }
    }
    const std::string url = client.base() + request.path;
    const core::Clock& clock = client.clock();

    // The second round runs only after the clock offset was corrected. The correction requires
    // attempt 0, so the second round always returns.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (request.stop.stop_requested()) {
            return std::unexpected(service_unreachable("stopped"));
        }
        ServiceHttpRequest http;
        http.stop = request.stop;
        http.method = request.method;
        http.url = url;
        http.headers.emplace_back("x-app-version", std::string(kAppVersion));
        if (request.device) {
            const auto now = clock.now();
            const auto since = now.time_since_epoch();
            // The time is split into seconds and milliseconds because the offset is in whole
            // seconds. At 1000.250 s with an offset of 300, x-time is 1300250.
            const std::int64_t secs = std::chrono::floor<std::chrono::seconds>(since).count();
            const std::int64_t millis =
                std::chrono::floor<std::chrono::milliseconds>(since).count() - secs * 1000;
            const std::string x_time =
                std::to_string((secs + client.clock_offset()) * 1000 + millis);
            // Signing happens inside the loop because a corrected offset changes x_time. The
            // header below must carry the same x_time string that was signed.
            auto signature =
                client.sign(request_signing_text(request.method, request.path, x_time, body_text));
            if (!signature) {
                return std::unexpected(service_unreachable("this computer has no device key"));
            }
            http.headers.emplace_back("x-device", *request.device);
            http.headers.emplace_back("x-time", x_time);
            http.headers.emplace_back("x-signature", std::move(*signature));
        }
        // Both attempts carry the same key, so the retry is marked as the same request.
        if (request.idem) {
            http.headers.emplace_back("idempotency-key", *request.idem);
        }
        if (request.body) {
            http.headers.emplace_back("content-type", "application/json");
            http.body = body_text;
        }

        auto answer = client.http().send(http);
        if (!answer) {
            return std::unexpected(service_unreachable(std::move(answer.error())));
        }
        // Taken after the answer has arrived; it is the base for both the clock difference and the
        // retry time.
        const std::int64_t local = clock.now_secs();
        // A 401 on a signed request may mean that the local clock is off. With local = 1000, a
        // server date of 1300 and an offset of 0, the difference of 300 is stored and the request
        // is signed again. If the offset in use is already within 60 seconds of the difference,
        // the clock is not taken as the cause and the 401 is returned as an error.
        if (request.device && answer->status == 401 && attempt == 0) {
            if (const auto date = answer->header("date")) {
                if (const auto server = parse_http_date(*date)) {
                    const std::int64_t difference = *server - local;
                    if (std::llabs(difference - client.clock_offset()) > 60) {
                        client.set_clock_offset(difference);
                        continue;
                    }
                }
            }
        }
        std::optional<std::int64_t> retry_after;
        if (const auto header = answer->header("retry-after")) {
            retry_after = read_retry_after(*header);
        }
        // Read before the status is looked at, because success and failure both use it. A 2xx
        // answer without a readable body is therefore a success with a null value.
        auto value = read_answer_body(answer->body);
        if (answer->status >= 200 && answer->status <= 299) {
            return value;
        }
        return std::unexpected(service_error_from_answer(value, retry_after, local));
    }
    return std::unexpected(service_unreachable("no answer"));  // not reached
}

ApiResult<nlohmann::json> call_service(ServiceClient& client, std::string_view method,
                                       std::string_view path, std::optional<nlohmann::json> body,
                                       std::optional<std::string> idem, std::stop_token stop) {
    ServiceRequest request;
    request.stop = std::move(stop);
    // Empty when no device is set, and the request then goes out without the device, time and
    // signature headers.
    request.device = client.device_id();
    request.idem = std::move(idem);
    request.method = std::string(method);
    request.path = std::string(path);
    request.body = std::move(body);
    return send_signed_request(client, request);
}

}  // namespace velmora::engine
