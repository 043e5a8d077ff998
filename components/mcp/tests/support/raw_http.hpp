#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>

namespace velmora::mcp::testing {

// The server's address on loopback.
inline sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A plain socket connected to the server (or -1), with a small receive buffer when asked.
inline int connect_to(std::uint16_t port, int receive_buffer = 0) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    if (receive_buffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    const sockaddr_in address = loopback(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Writes every byte given; false once the server has closed.
inline bool send_all(int fd, const std::string& bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
        const auto n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// One HTTP answer as read off the socket.
struct RawAnswer {
    int status = 0;
    std::multimap<std::string, std::string> headers;  // names lower-cased
    std::string body;
    bool closed = false;     // the server closed the connection after it (or before any answer)
    bool timed_out = false;  // nothing came within the wait (which fails the test that reads it)

    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

// A plain HTTP/1.1 client on one kept connection, writing requests byte for byte as given. Every
// read waits at most `wait` (a bound that only keeps a failing test from hanging).
class RawHttp {
  public:
    // A socket of its own, connected only by connect().
    RawHttp() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        if (fd_ < 0)
            throw std::runtime_error("no socket");
    }
    explicit RawHttp(std::uint16_t port) : RawHttp() {
        if (!connect(port))
            throw std::runtime_error("cannot connect");
    }
    // With a receive buffer of about `receive_buffer` bytes (a client that reads little at a
    // time, or not at all).
    RawHttp(std::uint16_t port, int receive_buffer) : RawHttp() {
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
        if (!connect(port))
            throw std::runtime_error("cannot connect");
    }
    ~RawHttp() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    RawHttp(const RawHttp&) = delete;
    RawHttp& operator=(const RawHttp&) = delete;

    bool connect(std::uint16_t port) {
        const sockaddr_in address = loopback(port);
        return ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }

    void send(const std::string& bytes) {
        send_all(fd_, bytes);  // a server that closed is told by the read that follows
    }

    // Reads one answer (Content-Length bodies only, as the server writes them).
    RawAnswer read() {
        RawAnswer out;
        std::size_t end;
        while ((end = pending_.find("\r\n\r\n")) == std::string::npos) {
            if (!fill(out))
                return out;
        }
        std::string head = pending_.substr(0, end + 2);
        pending_.erase(0, end + 4);
        std::size_t length = 0;
        std::size_t line_end = head.find("\r\n");
        const std::string status_line = head.substr(0, line_end);
        if (status_line.size() >= 12)
            out.status = std::stoi(status_line.substr(9, 3));
        for (std::size_t at = line_end + 2; at < head.size(); at = line_end + 2) {
            line_end = head.find("\r\n", at);
            std::string line = head.substr(at, line_end - at);
            auto colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            std::string name = line.substr(0, colon);
            for (auto& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ')
                value.erase(0, 1);
            if (name == "content-length")
                length = std::stoul(value);
            out.headers.emplace(name, value);
        }
        while (pending_.size() < length) {
            if (!fill(out))
                break;
        }
        out.closed = false;
        out.body = pending_.substr(0, std::min(length, pending_.size()));
        pending_.erase(0, out.body.size());
        return out;
    }

    RawAnswer exchange(const std::string& bytes) {
        send(bytes);
        return read();
    }

    // Reads up to `n` bytes of what has come, waiting for some; false once the server has closed
    // (or nothing came within the wait).
    bool take(std::size_t n) {
        RawAnswer probe;
        if (pending_.empty() && !fill(probe, n))
            return false;
        pending_.clear();
        return true;
    }

    // Whether the server closes the connection (reads the end of stream) within the wait.
    bool closed_by_server() {
        RawAnswer probe;
        while (fill(probe)) {
        }
        return probe.closed;
    }

    std::chrono::milliseconds wait{std::chrono::seconds(30)};
    // A slow reader: at most `chunk` bytes at a time, after a pause of `pause`.
    std::size_t chunk = 65536;
    std::chrono::milliseconds pause{0};

  private:
    // Reads what has come; false at the end of stream (closed) or when nothing came in time.
    bool fill(RawAnswer& out, std::size_t at_most = 65536) {
        if (pause.count() > 0)
            std::this_thread::sleep_for(pause);
        at_most = std::min(at_most, chunk);
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) {
            out.timed_out = true;
            return false;
        }
        char chunk[65536];
        const auto n = ::recv(fd_, chunk, std::min(sizeof chunk, at_most), 0);
        if (n <= 0) {
            out.closed = true;
            return false;
        }
        pending_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    int fd_;
    std::string pending_;
};

// A request with the given method, path, extra header lines (each ending in \r\n) and body.
inline std::string request(const std::string& method, const std::string& path,
                           const std::string& headers, const std::string& body) {
    return method + " " + path + " HTTP/1.1\r\n" + headers +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace velmora::mcp::testing
