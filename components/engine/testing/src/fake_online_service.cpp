/*
 * Runs an in-process HTTPS server on a loopback port that answers as the online service, so that
 * client code can be tested over real sockets. Requests come in on the server's threads and go
 * through handle(), which applies an injected fault or else checks the app version and signature,
 * replays idempotent answers and calls route(). Tests steer the answers with setters and read back
 * what arrived from the log and the collected lists. That shared state is guarded by one mutex,
 * which handle() keeps while routing; check_signature(), http_date() and route() therefore read it
 * without locking. The constructor returns once the server runs, and the destructor releases
 * stalled requests before it joins the thread.
 */
#include "velmora/engine/testing/fake_online_service.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <ctime>
#include <stdexcept>

#include "velmora/core/text/base64.hpp"
#include "velmora/core/text/text.hpp"
#include "velmora/engine/service/service_options.hpp"
#include "velmora/stores/http/hosts.hpp"
#include "velmora/testing/test_ca.hpp"

namespace velmora::engine::testing {
namespace {

using nlohmann::json;

// The cast to unsigned char matters: std::tolower is undefined for negative values, which a plain
// char can hold for bytes above 127.
std::string lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// The CA comes from the same test certificates that the server presents, so a client built on this
// transport can verify the server's chain.
stores::TestTransport loopback_transport(std::uint16_t port) {
    return stores::TestTransport{{"::127.0.0.1:" + std::to_string(port)},
                                 velmora::testing::test_certificates().ca_pem};
}

json error_body(std::string_view code, std::string_view message) {
    return {{"error", {{"code", code}, {"message", message}, {"requestId", "req-fake"}}}};
}

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The path's segments after "/v1/".
std::vector<std::string> segments(std::string_view path) {
    // The version segment is kept and empty pieces are dropped: "/v1/pool/app/42/keywords" gives
    // "v1", "pool", "app", "42", "keywords". A doubled or trailing slash therefore does not change
    // the count that route() matches on.
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto slash = path.find('/', start);
        const auto end = slash == std::string_view::npos ? path.size() : slash;
        if (end > start) {
            out.emplace_back(path.substr(start, end - start));
        }
        if (slash == std::string_view::npos) {
            break;
        }
        start = slash + 1;
    }
    return out;
}

}  // namespace

std::optional<std::string> ServiceLogEntry::header(std::string_view name) const {
    if (auto value = stores::find_header(headers, name)) {
        return std::string(*value);
    }
    return std::nullopt;
}

// Parses without exceptions. A body that is empty or malformed comes back as a null value, so a
// test can inspect it without catching anything.
json ServiceLogEntry::json() const {
    return json::parse(body, nullptr, false).is_discarded() ? nlohmann::json()
                                                            : json::parse(body, nullptr, false);
}

// Builds the service's error envelope. The optional fields are left out altogether when not given,
// rather than written as null, so a test can cover a client that meets an answer without them.
ServiceFault ServiceFault::error(int status, std::string code, std::string message,
                                 std::optional<std::string> request_id,
                                 std::optional<std::int64_t> retry_after) {
    nlohmann::json inner = {{"code", std::move(code)}, {"message", std::move(message)}};
    if (request_id) {
        inner["requestId"] = *request_id;
    }
    if (retry_after) {
        inner["retryAfter"] = *retry_after;
    }
    ServiceFault fault;
    fault.status = status;
    fault.body = nlohmann::json{{"error", inner}}.dump();
    return fault;
}

// Takes the body as it stands, with no check that it is JSON or fits the content type, which lets
// a test send malformed answers.
ServiceFault ServiceFault::raw(int status, std::string body, std::string content_type) {
    ServiceFault fault;
    fault.status = status;
    fault.body = std::move(body);
    fault.content_type = std::move(content_type);
    return fault;
}

// No status is needed here: handle() holds the request until release() or its own time limit, then
// answers 503.
ServiceFault ServiceFault::stall() {
    ServiceFault fault;
    fault.kind = Kind::stall;
    return fault;
}

ServiceFault ServiceFault::truncated() {
    ServiceFault fault;
    fault.kind = Kind::truncated;
    fault.status = 200;
    return fault;
}

ServiceFault ServiceFault::hang_up() {
    ServiceFault fault;
    fault.kind = Kind::hang_up;
    return fault;
}

// Returns the fault itself so that calls can be chained while building one. The headers are sent
// only for faults of kind answer; handle() leaves them out for the other kinds.
ServiceFault& ServiceFault::with_header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

// A null clock selects the system clock. A clock passed in is kept as a pointer, so it must
// outlive the service.
FakeOnlineService::FakeOnlineService(const core::Clock* clock)
    : clock_(clock != nullptr ? clock : &core::system_clock()),
      config_signer_(std::make_unique<SigningKey>(SigningKey::generate())) {
    const auto& certs = velmora::testing::test_certificates();
    X509* cert = certs.server_cert;
    EVP_PKEY* key = certs.server_key;
    // The callback installs the test certificate and key in the TLS context. If either call fails
    // it returns false, which shows up as an invalid server just below.
    server_ = std::make_unique<httplib::SSLServer>([cert, key](SSL_CTX& ctx) {
        return SSL_CTX_use_certificate(&ctx, cert) == 1 && SSL_CTX_use_PrivateKey(&ctx, key) == 1;
    });
    if (!server_->is_valid()) {
        throw std::runtime_error("fake online service: TLS set-up failed");
    }
    // Idle kept-alive connections end after one second, so they do not occupy a worker for long.
    server_->set_keep_alive_timeout(1);
    // Answers go out at once rather than waiting for the client's delayed acknowledgement.
    server_->set_tcp_nodelay(true);
    const auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        handle(req, res);
    };
    // One catch-all pattern for each method sends GET, POST and DELETE to handle(), so faults,
    // logging and the 404 for unknown paths are decided there and not by the library.
    server_->Get(".*", handler);
    server_->Post(".*", handler);
    server_->Delete(".*", handler);
    // Binding comes before the thread starts, so the port is known for port_ and a failure can
    // still throw. Throwing after the start would destroy a joinable std::thread, which terminates
    // the program.
    const int port = server_->bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        throw std::runtime_error("fake online service: no port");
    }
    port_ = static_cast<std::uint16_t>(port);
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // Waits until the server is really running, so that neither a first request nor an early
    // stop() can get ahead of the listening thread.
    while (!server_->is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

FakeOnlineService::~FakeOnlineService() {
    // Must come first: a stalled handler may be waiting for up to 30 seconds, and the shutdown
    // would otherwise have to wait for it.
    release();
    server_->stop();
    if (thread_.joinable()) {
        thread_.join();
    }
}

// This is the service's regular host name, not the loopback address. Requests reach the fake only
// when the client also uses the transport from http_options().
std::string FakeOnlineService::base() const {
    return "https://" + std::string(stores::service_host);
}

ServiceHttpOptions FakeOnlineService::http_options() const {
    ServiceHttpOptions options;
    options.user_agent = service_user_agent();
    // Two seconds is far below the 30 seconds a stalled request is held, so a stall shows up in
    // the client as a timeout, not as the late 503.
    options.connect_timeout = std::chrono::milliseconds(2'000);
    options.total_timeout = std::chrono::milliseconds(2'000);
    options.test_transport = loopback_transport(port_);
    return options;
}

std::shared_ptr<ServiceHttp> FakeOnlineService::make_http() const {
    auto http = make_service_http(http_options());
    if (!http) {
        throw std::runtime_error("fake online service: " + http.error());
    }
    return *http;
}

// Moves the service's clock against clock_. With a skew of 120, a client that stamps requests from
// the same clock is 120 seconds behind and gets a 401 whose Date header carries the skewed time.
void FakeOnlineService::set_skew(std::int64_t seconds) {
    std::lock_guard lock(mutex_);
    skew_ = seconds;
}

// Takes the lock itself, so code that already holds it adds skew_ to the clock directly instead of
// calling this.
std::int64_t FakeOnlineService::now_secs() const {
    std::lock_guard lock(mutex_);
    return clock_->now_secs() + skew_;
}

// Faults are tried in the order they were injected, and the first whose prefix fits is used. Each
// use takes one from the count, so 2 covers two requests; a count of 0 or less still covers one,
// since the count is checked after use.
void FakeOnlineService::inject(std::string path_prefix, ServiceFault fault, int times) {
    std::lock_guard lock(mutex_);
    faults_.push_back({std::move(path_prefix), std::move(fault), times});
}

void FakeOnlineService::clear_faults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

void FakeOnlineService::release() {
    {
        std::lock_guard lock(mutex_);
        // Nothing here sets the flag back, so a stall that starts after release() ends at once
        // with its 503. The waiters are notified after the lock is dropped, because they need it
        // to go on.
        release_ = true;
    }
    released_.notify_all();
}

void FakeOnlineService::set_verify(bool on) {
    std::lock_guard lock(mutex_);
    verify_ = on;
}

PublicKey FakeOnlineService::config_key() const {
    return config_signer_->public_key();
}

std::string FakeOnlineService::sign_config(std::string_view payload) const {
    return config_signer_->sign(payload);
}

// The payload is dumped once, and that exact text is both signed and sent as a string. Embedding
// the JSON value instead would let a client serialise it differently, and the signature would no
// longer match the bytes.
void FakeOnlineService::publish_config(const nlohmann::json& payload) {
    const std::string text = payload.dump();
    publish_config_raw({{"payload", text}, {"signature", sign_config(text)}});
}

// Stores the whole answer unsigned and unchecked, so a test can publish a wrong signature or a
// missing field.
void FakeOnlineService::publish_config_raw(nlohmann::json answer) {
    std::lock_guard lock(mutex_);
    config_answer_ = std::move(answer);
}

void FakeOnlineService::unpublish_config() {
    std::lock_guard lock(mutex_);
    config_answer_.reset();
}

void FakeOnlineService::set_popularity(std::string country, nlohmann::json answer) {
    std::lock_guard lock(mutex_);
    popularity_[std::move(country)] = std::move(answer);
}

nlohmann::json FakeOnlineService::tickets() const {
    std::lock_guard lock(mutex_);
    return {{"tickets", tickets_}};
}

// Given a text, GET on the tickets answers with it verbatim, valid JSON or not; std::nullopt
// brings the real list back. Posts go on changing the real list in the meantime.
void FakeOnlineService::set_tickets_answer(std::optional<std::string> raw_body) {
    std::lock_guard lock(mutex_);
    tickets_override_ = std::move(raw_body);
}

std::vector<nlohmann::json> FakeOnlineService::pool_results() const {
    std::lock_guard lock(mutex_);
    return pool_results_;
}

std::vector<nlohmann::json> FakeOnlineService::play_pool_results() const {
    std::lock_guard lock(mutex_);
    return play_pool_results_;
}

// Shared results feed only the lookup route. Results that clients post are collected in
// pool_results_ and do not come back through a lookup, so a test must add here what it wants
// found.
void FakeOnlineService::add_shared_result(nlohmann::json result) {
    std::lock_guard lock(mutex_);
    shared_results_.push_back(std::move(result));
}

// A set answer replaces the matching against the shared results completely; std::nullopt turns the
// matching on again.
void FakeOnlineService::set_lookup_answer(std::optional<nlohmann::json> answer) {
    std::lock_guard lock(mutex_);
    lookup_answer_ = std::move(answer);
}

void FakeOnlineService::set_play_lookup_answer(nlohmann::json answer) {
    std::lock_guard lock(mutex_);
    play_lookup_answer_ = std::move(answer);
}

void FakeOnlineService::set_app_keywords(std::string app, nlohmann::json answer) {
    std::lock_guard lock(mutex_);
    app_keywords_[std::move(app)] = std::move(answer);
}

void FakeOnlineService::set_channels(nlohmann::json answer) {
    std::lock_guard lock(mutex_);
    channels_ = std::move(answer);
}

std::vector<nlohmann::json> FakeOnlineService::sent_alerts() const {
    std::lock_guard lock(mutex_);
    return sent_alerts_;
}

std::vector<nlohmann::json> FakeOnlineService::crash_reports() const {
    std::lock_guard lock(mutex_);
    return crash_reports_;
}

// Returns a copy made under the lock, so it stays valid while further requests come in. A request
// is logged before its answer goes out, so its entry is there once the client has the answer.
std::vector<ServiceLogEntry> FakeOnlineService::requests() const {
    std::lock_guard lock(mutex_);
    return log_;
}

std::size_t FakeOnlineService::request_count() const {
    std::lock_guard lock(mutex_);
    return log_.size();
}

// Compares the path without the query string, and purely as text: "/v1/pool" also selects
// "/v1/pool/lookup".
std::vector<ServiceLogEntry> FakeOnlineService::requests_to(std::string_view path_prefix) const {
    std::lock_guard lock(mutex_);
    std::vector<ServiceLogEntry> out;
    for (const auto& entry : log_) {
        if (starts_with(entry.path, path_prefix)) {
            out.push_back(entry);
        }
    }
    return out;
}

void FakeOnlineService::clear_log() {
    std::lock_guard lock(mutex_);
    log_.clear();
}

// Builds the date by hand from fixed English names, so the process locale cannot change it. For
// example, second 0 gives "Thu, 01 Jan 1970 00:00:00 GMT". It reads skew_ without locking, so the
// caller must hold the lock.
std::string FakeOnlineService::http_date() const {
    const std::time_t t = static_cast<std::time_t>(clock_->now_secs() + skew_);
    std::tm tm{};
    gmtime_r(&t, &tm);
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday],
                  tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                  tm.tm_sec);
    return text;
}

// Called with the lock held.
std::optional<FakeOnlineService::Answer> FakeOnlineService::check_signature(
    const httplib::Request& req, bool& verified) const {
    // Each refusal carries the service's own time in a Date header, from which a client can work
    // out how far its clock is off.
    const auto unauthorized = [this](std::string_view why) {
        Answer answer = Answer::of(401, error_body("UNAUTHORIZED", why).dump());
        answer.headers.emplace_back("Date", http_date());
        return answer;
    };
    const std::string device = req.get_header_value("x-device");
    const std::string time = req.get_header_value("x-time");
    const std::string signature = req.get_header_value("x-signature");
    if (device.empty() || time.empty() || signature.empty()) {
        return unauthorized("This request is not signed.");
    }
    const auto key = public_key_from_text(device);
    const auto signature_bytes = core::base64_decode(signature, core::Base64Form::url);
    // The signature must decode from URL-form base64 to exactly 64 bytes. A device id that does
    // not read as a public key gets the same answer.
    if (!key || !signature_bytes || signature_bytes->size() != 64) {
        return unauthorized("This device is not known.");
    }
    // The fake knows every device whose id is its public key: verify with the id itself.
    const std::string text = request_signing_text(req.method, req.target, time, req.body);
    // The signed text covers method, target with query, time stamp and body, so a change to any of
    // them after signing ends in this refusal.
    if (!verify_server_signature(*key, text, signature)) {
        return unauthorized("The signature does not match.");
    }
    std::int64_t ms = 0;
    try {
        std::size_t used = 0;
        ms = std::stoll(time, &used);
        // std::stoll stops at the first character it cannot use, so "123abc" would read as 123;
        // comparing the used length refuses it. Text with no number, or one out of range, throws
        // and ends in the catch below.
        if (used != time.size()) {
            return unauthorized("The time stamp does not read.");
        }
    } catch (...) {
        return unauthorized("The time stamp does not read.");
    }
    const std::int64_t now = clock_->now_secs() + skew_;
    // The stamp is in milliseconds and the clock in seconds. With the clock at 1000, a stamp of
    // 1060999 divides to 1060 and differs by 60, which passes; 1061000 differs by 61 and is
    // refused.
    const std::int64_t diff = ms / 1000 - now;
    if (diff > 60 || diff < -60) {
        return unauthorized("The clocks do not agree.");
    }
    verified = true;
    return std::nullopt;
}

void FakeOnlineService::handle(const httplib::Request& req, httplib::Response& res) {
    ServiceLogEntry entry;
    entry.method = req.method;
    entry.target = req.target;
    entry.path = req.path;
    entry.body = req.body;
    for (const auto& [name, value] : req.headers) {
        // Names are logged in lower case. The four skipped entries are added by the HTTP library
        // to describe the connection; dropping them leaves the headers the client sent.
        const std::string key = lower(name);
        if (key == "remote_addr" || key == "remote_port" || key == "local_addr" ||
            key == "local_port") {
            continue;
        }
        entry.headers.emplace_back(key, value);
    }

    // From here on requests are handled one at a time, which keeps the log order and the stored
    // state consistent. Only the fault branches below let go of the lock early.
    std::unique_lock lock(mutex_);
    std::optional<ServiceFault> fault;
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (starts_with(req.path, it->prefix)) {
            // The fault is copied before its entry may be erased. Erasing invalidates the
            // iterator, so the loop has to end right after.
            fault = it->fault;
            if (--it->left <= 0) {
                faults_.erase(it);
            }
            break;
        }
    }
    Answer answer;
    // A fault comes before the version, signature and idempotency steps. Nothing is stored under
    // the request's idempotency key, so a retry with that key after the fault is carried out as
    // new.
    if (fault) {
        switch (fault->kind) {
            case ServiceFault::Kind::stall:
                log_.push_back(entry);
                // Waiting gives up the mutex, so other requests and release() can get through. The
                // entry is logged beforehand, which lets a test see the stalled request while it
                // hangs.
                released_.wait_for(lock, std::chrono::seconds(30), [this] { return release_; });
                res.status = 503;
                return;
            case ServiceFault::Kind::hang_up:
                log_.push_back(entry);
                lock.unlock();
                // Closing the socket from here is not possible; a 1xx-free abort does it.
                res.status = 200;
                // Announces 1024 bytes, then fails on the first call for data, so the library
                // drops the connection without any of the body.
                res.set_content_provider(
                    1024, "application/json",
                    [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
                return;
            case ServiceFault::Kind::truncated:
                log_.push_back(entry);
                lock.unlock();
                res.status = 200;
                // Announces 64 bytes but writes only the 12 that open the tickets array, then
                // fails. The client gets a success status and a body that breaks off 52 bytes
                // short.
                res.set_content_provider(
                    64, "application/json",
                    [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                        if (offset == 0) {
                            sink.write("{\"tickets\":[", 12);
                            return true;
                        }
                        return false;
                    });
                return;
            case ServiceFault::Kind::answer:
                // Unlike the other kinds, this one goes on to the common end of the method, where
                // it is logged with its status and sent with its headers.
                answer = Answer{fault->status, fault->body, fault->content_type, fault->headers};
                break;
        }
    } else {
        const std::string version = req.get_header_value("x-app-version");
        // The configuration is served without a signature check, though the app version is still
        // required.
        const bool config = req.method == "GET" && req.path == "/v1/config";
        bool verified = false;
        if (version != kAppVersion) {
            answer = Answer::of(400, error_body("VALIDATION_FAILED", "Which app is this?").dump());
        } else if (auto refused =
                       verify_ && !config ? check_signature(req, verified) : std::nullopt) {
            answer = std::move(*refused);
        } else {
            entry.verified = verified;
            const std::string idem = req.get_header_value("idempotency-key");
            if (!idem.empty()) {
                // A known key returns the stored answer without calling route(), so posting a
                // ticket twice under one key creates one ticket and gives the same id both times.
                // The key alone decides; path and body are not compared.
                if (const auto it = idempotent_.find(idem); it != idempotent_.end()) {
                    entry.repeat = true;
                    answer = it->second;
                } else {
                    answer = route(req);
                    // Only successes are remembered. After a 422, the same key can be sent again
                    // with a corrected body and will be routed afresh.
                    if (answer.status >= 200 && answer.status < 300) {
                        idempotent_[idem] = answer;
                    }
                }
            } else {
                answer = route(req);
            }
        }
    }
    entry.status = answer.status;
    log_.push_back(std::move(entry));
    res.status = answer.status;
    for (const auto& [name, value] : answer.headers) {
        res.set_header(name, value);
    }
    if (!answer.body.empty()) {
        res.set_content(answer.body, answer.content_type);
    }
}

// Called with the lock held.
FakeOnlineService::Answer FakeOnlineService::route(const httplib::Request& req) {
    const auto ok = [](const json& value) { return Answer::of(200, value.dump()); };
    const auto not_found = [] {
        return Answer::of(404, error_body("NOT_FOUND", "That is not here any more.").dump());
    };
    // Parsing does not throw; a missing or malformed body becomes a discarded value for which
    // is_object() is false. Handlers check that before they read fields.
    const json body = json::parse(req.body, nullptr, false);
    const auto parts = segments(req.path);
    if (parts.size() < 2 || parts[0] != "v1") {
        return not_found();
    }
    const std::string& area = parts[1];
    const std::string now_text = std::to_string(clock_->now_secs() + skew_);

    if (req.method == "GET" && area == "config" && parts.size() == 2) {
        if (!config_answer_) {
            return not_found();
        }
        return ok(*config_answer_);
    }
    if (req.method == "GET" && area == "popularity" && parts.size() == 3) {
        const auto it = popularity_.find(parts[2]);
        return it == popularity_.end() ? not_found() : ok(it->second);
    }
    if (area == "tickets") {
        if (req.method == "GET" && parts.size() == 2) {
            if (tickets_override_) {
                return Answer::of(200, *tickets_override_);
            }
            return ok({{"tickets", tickets_}});
        }
        if (req.method != "POST") {
            return not_found();
        }
        if (parts.size() == 2) {
            // The ticket's id also prefixes its message ids: ticket "t1" starts with message
            // "t1-1", and the next one added is "t1-2".
            const std::string id = "t" + std::to_string(next_ticket_++);
            json message = {{"id", id + "-1"},
                            {"from", "user"},
                            {"at", now_text},
                            {"body", body.is_object() ? body.value("message", "") : ""}};
            tickets_.push_back({{"id", id},
                                {"subject", body.is_object() ? body.value("subject", "") : ""},
                                {"status", "open"},
                                {"unread", 0},
                                {"updatedAt", now_text},
                                {"messages", json::array({message})}});
            return ok({{"id", id}});
        }
        // Marks every ticket as read, not a single one; the path has no place for an id.
        if (parts.size() == 3 && parts[2] == "read") {
            for (auto& ticket : tickets_) {
                ticket["unread"] = 0;
            }
            return ok(nullptr);
        }
        // The third segment is the ticket id and the fourth the action. An unknown id or an
        // unknown action runs through the loop and ends in the 404 after it.
        if (parts.size() == 4) {
            for (auto& ticket : tickets_) {
                if (ticket["id"] != parts[2]) {
                    continue;
                }
                if (parts[3] == "close") {
                    ticket["status"] = "closed";
                    return ok(nullptr);
                }
                if (parts[3] == "messages") {
                    auto& messages = ticket["messages"];
                    messages.push_back(
                        {{"id", parts[2] + "-" + std::to_string(messages.size() + 1)},
                         {"from", "user"},
                         {"at", now_text},
                         {"body", body.is_object() ? body.value("message", "") : ""}});
                    ticket["updatedAt"] = now_text;
                    return ok(nullptr);
                }
            }
            return not_found();
        }
        return not_found();
    }
    if (req.method == "POST" && area == "crash-reports" && parts.size() == 2) {
        crash_reports_.push_back(body);
        return ok(nullptr);
    }
    if (area == "pool") {
        if (req.method == "POST" && parts.size() == 3 && parts[2] == "results") {
            if (!body.is_object() || !body["results"].is_array()) {
                return Answer::of(422, error_body("VALIDATION_FAILED", "No results.").dump());
            }
            for (const auto& result : body["results"]) {
                pool_results_.push_back(result);
            }
            // The count is what this request brought, not the total collected so far.
            return ok({{"taken", body["results"].size()}});
        }
        if (req.method == "POST" && parts.size() == 4 && parts[2] == "play" &&
            parts[3] == "results") {
            if (!body.is_object() || !body["results"].is_array()) {
                return Answer::of(422, error_body("VALIDATION_FAILED", "No results.").dump());
            }
            for (const auto& result : body["results"]) {
                // Play results go to a list of their own, so a test can tell which of the two
                // routes a client used.
                play_pool_results_.push_back(result);
            }
            return ok({{"taken", body["results"].size()}});
        }
        if (req.method == "POST" && parts.size() == 3 && parts[2] == "lookup") {
            if (lookup_answer_) {
                return ok(*lookup_answer_);
            }
            json results = json::array();
            if (body.is_object() && body["items"].is_array()) {
                for (const auto& item : body["items"]) {
                    if (!item.is_object() || !item["keyword"].is_string()) {
                        continue;
                    }
                    const auto keyword = core::normalize_text(item["keyword"].get<std::string>());
                    for (const auto& shared : shared_results_) {
                        // The keyword is compared after normalising both sides, country and
                        // platform exactly as written. A field missing on both sides counts as
                        // equal, while a shared result without a keyword is never returned. Two
                        // items that normalise alike each add the same result, so it can appear
                        // twice.
                        if (shared.value("keyword", "") != "" &&
                            core::normalize_text(shared.value("keyword", "")) == keyword &&
                            shared.value("country", "") == item.value("country", "") &&
                            shared.value("platform", "") == item.value("platform", "")) {
                            results.push_back(shared);
                        }
                    }
                }
            }
            return ok({{"results", results}});
        }
        if (req.method == "POST" && parts.size() == 4 && parts[2] == "play" &&
            parts[3] == "lookup") {
            return ok(play_lookup_answer_);
        }
        if (req.method == "GET" && parts.size() == 5 && parts[2] == "app" &&
            parts[4] == "keywords") {
            const auto it = app_keywords_.find(parts[3]);
            // An app with no stored answer gets a 200 with an empty list, whereas an unknown
            // country under popularity gets a 404.
            return ok(it == app_keywords_.end() ? json{{"keywords", json::array()}} : it->second);
        }
        return not_found();
    }
    if (area == "alerts") {
        if (req.method == "POST" && parts.size() == 3 && parts[2] == "send") {
            sent_alerts_.push_back(body);
            return ok(nullptr);
        }
        if (parts.size() >= 3 && parts[2] == "channels") {
            if (req.method == "GET" && parts.size() == 3) {
                return ok(channels_);
            }
            // The stored value may be an object holding the list or the list itself. The reference
            // points into channels_ either way, so additions, confirmations and removals show in
            // the next GET. If the object lacks the key, a null member is created, which the first
            // push_back turns into an array.
            json& list = channels_.is_object() ? channels_["channels"] : channels_;
            if (req.method == "POST" && parts.size() == 3) {
                const std::string kind = body.is_object() ? body.value("kind", "") : "";
                // This kind only hands back a link and adds no channel to the list; an email
                // channel is added at once, but unconfirmed.
                if (kind == "telegram") {
                    return ok({{"link", "https://t.me/velmora_bot?start=fake"}});
                }
                if (kind != "email") {
                    return Answer::of(
                        422, error_body("VALIDATION_FAILED", "That kind is unknown.").dump());
                }
                const std::string id = "c" + std::to_string(list.size() + 1);
                json channel = {{"id", id},
                                {"kind", "email"},
                                {"label", body.value("email", "")},
                                {"confirmed", false}};
                list.push_back(channel);
                return ok({{"channel", channel}});
            }
            for (auto it = list.begin(); it != list.end(); ++it) {
                // A path of only three segments has no id, so the length is checked before the
                // fourth is read.
                if (!it->is_object() || (*it)["id"] != (parts.size() > 3 ? parts[3] : "")) {
                    continue;
                }
                if (req.method == "DELETE" && parts.size() == 4) {
                    // Erasing invalidates the iterator, so the method returns at once instead of
                    // continuing the loop.
                    list.erase(it);
                    return ok(nullptr);
                }
                if (req.method == "POST" && parts.size() == 5 && parts[4] == "confirm") {
                    if (!body.is_object() || body.value("code", "") != "123456") {
                        return Answer::of(
                            422, error_body("VALIDATION_FAILED", "That code is not right.").dump());
                    }
                    (*it)["confirmed"] = true;
                    return ok(*it);
                }
                if (req.method == "POST" && parts.size() == 5 && parts[4] == "test") {
                    // Test messages land in the same list as real alerts, told apart by their
                    // form: a test for channel "c1" is stored as {"test": "c1"}.
                    sent_alerts_.push_back({{"test", parts[3]}});
                    return ok(nullptr);
                }
            }
            return not_found();
        }
    }
    return not_found();
}

// Gives options that point at a loopback port with no server behind it, for testing a service that
// cannot be reached. The zero port in the address lets the system pick a free one, getsockname()
// reads which it was, and the socket is closed without ever listening. If no socket can be made or
// bound, the port stays 0.
ServiceHttpOptions closed_service_options() {
    std::uint16_t port = 0;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        socklen_t length = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
        port = ntohs(addr.sin_port);
    }
    if (fd >= 0) {
        ::close(fd);
    }
    ServiceHttpOptions options;
    options.user_agent = service_user_agent();
    options.connect_timeout = std::chrono::milliseconds(2'000);
    options.total_timeout = std::chrono::milliseconds(2'000);
    options.test_transport = loopback_transport(port);
    return options;
}

}  // namespace velmora::engine::testing
