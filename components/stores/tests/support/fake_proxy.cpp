#include "support/fake_proxy.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <stdexcept>

namespace velmora::stores::testing {
namespace {

constexpr int kPollMs = 20;

void send_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const auto sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            return;
        }
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
}

int connect_loopback(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string basic(const std::string& user, const std::string& password) {
    const std::string plain = user + ":" + password;
    std::string out(4 * ((plain.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(plain.data()),
                                  static_cast<int>(plain.size()));
    out.resize(static_cast<std::size_t>(n));
    return "Basic " + out;
}

}  // namespace

FakeProxy::FakeProxy(std::uint16_t upstream, Mode mode) : upstream_(upstream), mode_(mode) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 16) != 0) {
        throw std::runtime_error("fake proxy: no port");
    }
    socklen_t length = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

FakeProxy::~FakeProxy() {
    stopping_ = true;
    acceptor_.join();
    for (auto& worker : workers_) {
        worker.join();
    }
    ::close(listener_);
}

std::string FakeProxy::address() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

void FakeProxy::require_credentials(const std::string& user, const std::string& password) {
    std::lock_guard guard(mutex_);
    expected_authorization_ = basic(user, password);
}

std::vector<std::string> FakeProxy::request_lines() const {
    std::lock_guard guard(mutex_);
    return request_lines_;
}

std::vector<std::string> FakeProxy::authorizations() const {
    std::lock_guard guard(mutex_);
    return authorizations_;
}

void FakeProxy::accept_loop() {
    while (!stopping_) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, kPollMs) <= 0) {
            continue;
        }
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) {
            continue;
        }
        workers_.emplace_back([this, fd] {
            serve(fd);
            ::close(fd);
        });
    }
}

void FakeProxy::serve(int fd) {
    if (mode_ == Mode::silent) {
        while (!stopping_) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, kPollMs) > 0) {
                char sink[4096];
                if (::recv(fd, sink, sizeof sink, 0) <= 0) {
                    return;
                }
            }
        }
        return;
    }
    // Read the request head.
    std::string head;
    while (!stopping_ && head.find("\r\n\r\n") == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kPollMs) <= 0) {
            continue;
        }
        char buffer[4096];
        const auto got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            return;
        }
        head.append(buffer, static_cast<std::size_t>(got));
    }
    const auto end = head.find("\r\n\r\n");
    if (end == std::string::npos) {
        return;
    }
    const std::string rest = head.substr(end + 4);
    head.resize(end);
    const std::string line = head.substr(0, head.find("\r\n"));
    std::string authorization;
    std::size_t pos = head.find("\r\n");
    while (pos != std::string::npos) {
        const auto next = head.find("\r\n", pos + 2);
        std::string header =
            head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
        std::string name = header.substr(0, header.find(':'));
        for (char& c : name) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        if (name == "proxy-authorization") {
            authorization = header.substr(header.find(':') + 1);
            while (!authorization.empty() && authorization.front() == ' ') {
                authorization.erase(0, 1);
            }
        }
        pos = next;
    }
    std::optional<std::string> expected;
    {
        std::lock_guard guard(mutex_);
        request_lines_.push_back(line);
        authorizations_.push_back(authorization);
        expected = expected_authorization_;
    }
    if (!line.starts_with("CONNECT ")) {
        send_all(fd, "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n");
        return;
    }
    if (mode_ == Mode::busy) {
        send_all(fd,
                 "HTTP/1.1 429 Too Many Requests\r\nRetry-After: 60\r\nContent-Length: 0\r\n\r\n");
        return;
    }
    if (expected && authorization != *expected) {
        send_all(fd,
                 "HTTP/1.1 407 Proxy Authentication Required\r\n"
                 "Proxy-Authenticate: Basic realm=\"fake\"\r\nContent-Length: 0\r\n\r\n");
        return;
    }
    const int up = connect_loopback(upstream_);
    if (up < 0) {
        send_all(fd, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
        return;
    }
    send_all(fd, "HTTP/1.1 200 Connection established\r\n\r\n");
    send_all(up, rest);
    std::array<pollfd, 2> fds{pollfd{fd, POLLIN, 0}, pollfd{up, POLLIN, 0}};
    bool open = true;
    while (open && !stopping_) {
        if (::poll(fds.data(), fds.size(), kPollMs) <= 0) {
            continue;
        }
        for (std::size_t i = 0; i < fds.size() && open; ++i) {
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                continue;
            }
            char buffer[16384];
            const auto got = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
            if (got <= 0) {
                open = false;
                break;
            }
            send_all(fds[1 - i].fd, std::string_view(buffer, static_cast<std::size_t>(got)));
        }
    }
    ::close(up);
}

}  // namespace velmora::stores::testing
