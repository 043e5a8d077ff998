#include "support/fake_store_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <stdexcept>

namespace velmora::stores::testing {
namespace {

std::string lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// A TCP socket listening on 127.0.0.1 at a free port.
int loopback_listener(std::uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        throw std::runtime_error("socket");
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
        ::close(fd);
        throw std::runtime_error("bind");
    }
    socklen_t length = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
    port = ntohs(addr.sin_port);
    return fd;
}

TestTransport loopback_transport(std::uint16_t port) {
    return TestTransport{{"::127.0.0.1:" + std::to_string(port)}, test_certificates().ca_pem};
}

}  // namespace

std::string RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (key == name) {
            return value;
        }
    }
    return "";
}

FakeStoreServer::FakeStoreServer(const TestCertificates& certs) {
    X509* cert = certs.server_cert;
    EVP_PKEY* key = certs.server_key;
    server_ = std::make_unique<httplib::SSLServer>([cert, key](SSL_CTX& ctx) {
        return SSL_CTX_use_certificate(&ctx, cert) == 1 && SSL_CTX_use_PrivateKey(&ctx, key) == 1;
    });
    if (!server_->is_valid()) {
        throw std::runtime_error("fake store server: TLS set-up failed");
    }
    server_->set_keep_alive_timeout(1);
    // Answers go out at once rather than waiting for the client's delayed acknowledgement.
    server_->set_tcp_nodelay(true);
    server_->Get(".*",
                 [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); });
    const int port = server_->bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        throw std::runtime_error("fake store server: no port");
    }
    port_ = static_cast<std::uint16_t>(port);
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // Stopping a server that has not started its loop yet would not stop it: wait for the loop.
    while (!server_->is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

FakeStoreServer::~FakeStoreServer() {
    server_->stop();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void FakeStoreServer::handle(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest record;
    record.method = req.method;
    record.target = req.target;
    record.path = req.path;
    for (const auto& [name, value] : req.headers) {
        record.headers.emplace_back(lower(name), value);
    }
    record.host = record.header("host");
    Handler handler;
    {
        std::lock_guard guard(mutex_);
        requests_.push_back(std::move(record));
        if (const auto it = handlers_.find(req.path); it != handlers_.end()) {
            handler = it->second;
        }
    }
    if (handler) {
        handler(req, res);
    } else {
        res.status = 404;
        res.set_content("not here", "text/plain");
    }
}

void FakeStoreServer::on(const std::string& path, Handler handler) {
    std::lock_guard guard(mutex_);
    handlers_[path] = std::move(handler);
}

void FakeStoreServer::answer(const std::string& path, int status, std::string body,
                             std::string content_type, Headers headers) {
    on(path, [status, body = std::move(body), content_type = std::move(content_type),
              headers = std::move(headers)](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        for (const auto& [name, value] : headers) {
            res.set_header(name, value);
        }
        if (!body.empty()) {
            res.set_content(body, content_type);
        }
    });
}

std::vector<RecordedRequest> FakeStoreServer::requests() const {
    std::lock_guard guard(mutex_);
    return requests_;
}

std::size_t FakeStoreServer::request_count() const {
    std::lock_guard guard(mutex_);
    return requests_.size();
}

TestTransport FakeStoreServer::transport() const {
    return loopback_transport(port_);
}

HttpOptions FakeStoreServer::http_options() const {
    HttpOptions options = store_http_options();
    options.test_transport = transport();
    return options;
}

StoreClientOptions FakeStoreServer::client_options(core::Clock* clock, Jitter* jitter) const {
    StoreClientOptions options;
    options.clock = clock;
    options.jitter = jitter;
    options.http = http_options();
    return options;
}

std::shared_ptr<StoreClient> FakeStoreServer::make_client(core::Clock* clock,
                                                          Jitter* jitter) const {
    auto client = build_store_client(client_options(clock, jitter));
    if (!client) {
        throw std::runtime_error("fake store server: no store client");
    }
    return *client;
}

TestTransport refused_transport() {
    return loopback_transport(closed_port());
}

std::uint16_t closed_port() {
    std::uint16_t port = 0;
    const int fd = loopback_listener(port);
    ::close(fd);
    return port;
}

SilentServer::SilentServer() {
    listener_ = loopback_listener(port_);
}

SilentServer::~SilentServer() {
    ::close(listener_);
}

TestTransport SilentServer::transport() const {
    return loopback_transport(port_);
}

}  // namespace velmora::stores::testing
