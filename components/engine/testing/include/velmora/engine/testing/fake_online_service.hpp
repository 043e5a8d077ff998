#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "velmora/core/time/clock.hpp"
#include "velmora/engine/service/service_http.hpp"
#include "velmora/engine/service/signing.hpp"

namespace velmora::engine::testing {

// One request as the fake service received it.
struct ServiceLogEntry {
    std::string method;
    std::string target;       // path and query as sent
    std::string path;         // without the query
    stores::Headers headers;  // names in lower case, in arrival order
    std::string body;
    int status = 0;         // what the fake answered
    bool repeat = false;    // answered from the idempotency cache
    bool verified = false;  // carried a valid device signature

    // The first header of that (lower-case) name, or none.
    std::optional<std::string> header(std::string_view name) const;
    // The body read as JSON (null when empty or not JSON).
    nlohmann::json json() const;
};

// A scripted misbehaviour for the next matching request(s).
struct ServiceFault {
    enum class Kind { answer, stall, truncated, hang_up };
    Kind kind = Kind::answer;
    int status = 503;
    std::string body;
    std::string content_type = "application/json";
    stores::Headers headers;

    // An error answer {"error":{code,message[,requestId][,retryAfter]}}.
    static ServiceFault error(int status, std::string code, std::string message,
                              std::optional<std::string> request_id = std::nullopt,
                              std::optional<std::int64_t> retry_after = std::nullopt);
    // A status with this raw body (empty, HTML, ...).
    static ServiceFault raw(int status, std::string body, std::string content_type = "text/html");
    // Holds the connection open without answering until the fake is destroyed or `release()`.
    static ServiceFault stall();
    // Answers 200 with a Content-Length longer than the body it sends, then closes.
    static ServiceFault truncated();
    // Closes the connection without any answer.
    static ServiceFault hang_up();
    ServiceFault& with_header(std::string name, std::string value);
};

// An in-process HTTPS stand-in for the online service on 127.0.0.1, reached through curl's
// connect-to under the real service host with the run-time test authority.
//
// It checks "x-app-version" on every request, and on every request but GET /v1/config the
// device signature (the device id is the base64url public key) and "x-time" within ±60 s of its
// own clock (the given clock plus an adjustable skew); a failed check answers 401 UNAUTHORIZED
// with a "Date" header. Answers are kept per "idempotency-key" and a repeat gets the first
// answer again without being handled twice. Every request is logged.
class FakeOnlineService {
  public:
    explicit FakeOnlineService(const core::Clock* clock = nullptr);
    ~FakeOnlineService();
    FakeOnlineService(const FakeOnlineService&) = delete;
    FakeOnlineService& operator=(const FakeOnlineService&) = delete;

    std::uint16_t port() const { return port_; }
    // "https://api.velmora.app": the real address, sent here by `http_options()`.
    std::string base() const;
    // The service client's settings with this fake as the transport (short time-outs).
    ServiceHttpOptions http_options() const;
    std::shared_ptr<ServiceHttp> make_http() const;

    // --- the fake's clock
    void set_skew(std::int64_t seconds);  // the service's clock minus the given clock
    std::int64_t now_secs() const;

    // --- faults: the next `times` requests whose path starts with `path_prefix` ("" = any)
    void inject(std::string path_prefix, ServiceFault fault, int times = 1);
    void clear_faults();
    // Lets stalled requests go (they answer 503).
    void release();
    // Whether signatures are checked (on by default).
    void set_verify(bool on);

    // --- configuration: signed with a key pair made for this run
    PublicKey config_key() const;
    void publish_config(const nlohmann::json& payload);
    // A configuration answer as given (for unsigned or wrongly signed ones).
    void publish_config_raw(nlohmann::json answer);
    void unpublish_config();
    // The signature of a payload text under the configuration key.
    std::string sign_config(std::string_view payload) const;

    // --- popularity: the answer for a country; without one, 404 NOT_FOUND
    void set_popularity(std::string country, nlohmann::json answer);

    // --- tickets
    nlohmann::json tickets() const;                                // {"tickets":[...]}
    void set_tickets_answer(std::optional<std::string> raw_body);  // override GET /v1/tickets

    // --- shared pool
    std::vector<nlohmann::json> pool_results() const;       // every posted App Store result
    std::vector<nlohmann::json> play_pool_results() const;  // every posted Google Play result
    // Results answered by /v1/pool/lookup for items whose keyword, country and platform match.
    void add_shared_result(nlohmann::json result);
    // The answer of /v1/pool/lookup as given, whatever was asked.
    void set_lookup_answer(std::optional<nlohmann::json> answer);
    void set_play_lookup_answer(nlohmann::json answer);
    void set_app_keywords(std::string app, nlohmann::json answer);

    // --- alerts
    void set_channels(nlohmann::json answer);
    std::vector<nlohmann::json> sent_alerts() const;
    std::vector<nlohmann::json> crash_reports() const;

    // --- the log
    std::vector<ServiceLogEntry> requests() const;
    std::size_t request_count() const;
    // Requests whose path starts with the prefix, in order.
    std::vector<ServiceLogEntry> requests_to(std::string_view path_prefix) const;
    void clear_log();

  private:
    struct Answer {
        int status = 200;
        std::string body;
        std::string content_type = "application/json";
        stores::Headers headers;
        static Answer of(int status, std::string body) {
            Answer answer;
            answer.status = status;
            answer.body = std::move(body);
            return answer;
        }
    };
    void handle(const httplib::Request& req, httplib::Response& res);
    std::optional<Answer> check_signature(const httplib::Request& req, bool& verified) const;
    Answer route(const httplib::Request& req);
    std::string http_date() const;

    const core::Clock* clock_;
    std::unique_ptr<httplib::SSLServer> server_;
    std::uint16_t port_ = 0;
    std::thread thread_;

    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool release_ = false;
    bool verify_ = true;
    std::int64_t skew_ = 0;
    struct PendingFault {
        std::string prefix;
        ServiceFault fault;
        int left;
    };
    std::deque<PendingFault> faults_;
    std::map<std::string, Answer> idempotent_;
    std::vector<ServiceLogEntry> log_;

    std::unique_ptr<SigningKey> config_signer_;
    std::optional<nlohmann::json> config_answer_;
    std::map<std::string, nlohmann::json> popularity_;
    nlohmann::json tickets_ = nlohmann::json::array();
    std::optional<std::string> tickets_override_;
    std::int64_t next_ticket_ = 1;
    std::vector<nlohmann::json> pool_results_;
    std::vector<nlohmann::json> play_pool_results_;
    std::vector<nlohmann::json> shared_results_;
    std::optional<nlohmann::json> lookup_answer_;
    nlohmann::json play_lookup_answer_ = {{"results", nlohmann::json::array()}};
    std::map<std::string, nlohmann::json> app_keywords_;
    nlohmann::json channels_ = nlohmann::json::array();
    std::vector<nlohmann::json> sent_alerts_;
    std::vector<nlohmann::json> crash_reports_;
};

// Service client settings whose connections go to a loopback port that nothing listens on.
ServiceHttpOptions closed_service_options();

}  // namespace velmora::engine::testing
