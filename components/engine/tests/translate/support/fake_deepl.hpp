/*
 * Runs an HTTPS server on its own thread so that translation code can be tested against it over a
 * real TLS connection. The constructor returns once the server is accepting, and `options()` then
 * points a client at its port. Each POST is logged first and then answered from the script queue
 * or by the built-in translation. Test thread and handlers share the log, the queue and the
 * release flag under one mutex, and one condition variable signals both new requests and the
 * release.
 */
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "velmora/engine/translate/deepl_translation.hpp"
#include "velmora/testing/test_ca.hpp"

namespace velmora::engine::testing {

// A loopback HTTPS stand-in for DeepL's translate endpoint. The paid base is "https://localhost"
// and the free one "https://127.0.0.1" (both reach this server through connect-to), so the Host
// header tells which one a request went to. Every request is logged; scripted answers are used
// once each, in order; without one every text comes back upper-cased with "EN:" in front.
class FakeDeepl {
  public:
    struct Request {
        std::string host;
        std::string path;
        std::string authorization;
        std::string content_type;
        std::string body;
    };
    struct Answer {
        int status = 200;
        std::string body;    // empty with status 200: the default translation
        bool stall = false;  // waits until `release()` before answering
    };

    FakeDeepl() {
        const auto& certs = velmora::testing::test_certificates();
        X509* cert = certs.server_cert;
        EVP_PKEY* key = certs.server_key;
        server_ = std::make_unique<httplib::SSLServer>([cert, key](SSL_CTX& ctx) {
            return SSL_CTX_use_certificate(&ctx, cert) == 1 &&
                   SSL_CTX_use_PrivateKey(&ctx, key) == 1;
        });
        if (!server_->is_valid())
            throw std::runtime_error("fake DeepL: TLS set-up failed");
        server_->Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
            handle(req, res);
        });
        // Binding before the thread starts means the port is already known when `options()` builds
        // its address.
        port_ = server_->bind_to_any_port("127.0.0.1");
        if (port_ <= 0)
            throw std::runtime_error("fake DeepL: no port");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        // `stop()` has no effect on a server that is not yet running, so without this wait an
        // early destructor could join a thread that never ends.
        while (!server_->is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~FakeDeepl() {
        // Must come before `stop()` and `join()`: a handler still waiting in a stalled answer
        // would keep the server thread from finishing.
        release();
        server_->stop();
        thread_.join();
    }

    DeeplOptions options(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
        DeeplOptions o;
        o.paid_base = "https://localhost";
        o.free_base = "https://127.0.0.1";
        o.timeout = timeout;
        o.test_transport = stores::TestTransport{{"::127.0.0.1:" + std::to_string(port_)},
                                                 velmora::testing::test_certificates().ca_pem};
        return o;
    }

    void script(Answer answer) {
        std::lock_guard lock(mutex_);
        answers_.push_back(std::move(answer));
    }
    void release() {
        std::lock_guard lock(mutex_);
        // Never reset: one release also lets every later `stall` answer through at once.
        released_ = true;
        changed_.notify_all();
    }
    std::vector<Request> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // The texts of each request, in order.
    std::vector<std::vector<std::string>> batches() const {
        std::vector<std::vector<std::string>> out;
        for (const auto& r : requests())
            out.push_back(nlohmann::json::parse(r.body).at("text").get<std::vector<std::string>>());
        return out;
    }
    // Blocks until `n` requests came in (or a generous time passed).
    bool wait_for_requests(std::size_t n) {
        // Counts all requests since construction, not since the last call; false means the time
        // ran out.
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20),
                                 [&] { return requests_.size() >= n; });
    }

  private:
    void handle(const httplib::Request& req, httplib::Response& res) {
        Answer answer;
        {
            // Logging and taking the answer under one lock pairs scripted answers with requests in
            // log order.
            std::unique_lock lock(mutex_);
            requests_.push_back({req.get_header_value("Host"), req.path,
                                 req.get_header_value("Authorization"),
                                 req.get_header_value("Content-Type"), req.body});
            // Signalled before any stall, so a test can see a request arrive while its answer is
            // held back. The wait below gives up the mutex meanwhile.
            changed_.notify_all();
            if (!answers_.empty()) {
                answer = answers_.front();
                answers_.pop_front();
            }
            if (answer.stall)
                changed_.wait(lock, [&] { return released_; });
        }
        std::string body = answer.body;
        if (answer.status == 200 && body.empty()) {
            auto texts = nlohmann::json::parse(req.body).at("text");
            // An explicit array, so that a request with no texts gives [] and not null.
            nlohmann::json list = nlohmann::json::array();
            for (const auto& t : texts) {
                // "Hallo" becomes "EN:HALLO". The cast matters because `toupper` is undefined for
                // negative values, which bytes of UTF-8 letters can be where `char` is signed.
                std::string up = t.get<std::string>();
                for (auto& c : up)
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                list.push_back({{"detected_source_language", "DE"}, {"text", "EN:" + up}});
            }
            body = nlohmann::json{{"translations", list}}.dump();
        }
        res.status = answer.status;
        res.set_content(body, "application/json");
    }

    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Answer> answers_;
    std::vector<Request> requests_;
    bool released_ = false;
};

}  // namespace velmora::engine::testing
