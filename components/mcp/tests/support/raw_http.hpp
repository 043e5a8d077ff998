#pragma once

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <cstdint>
#include <map>
#include <string>

namespace velmora::mcp::testing {

// One HTTP answer as read off the socket.
struct RawAnswer {
    int status = 0;
    std::multimap<std::string, std::string> headers;  // names lower-cased
    std::string body;
    bool closed = false;  // the server closed the connection after it

    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

// A plain HTTP/1.1 client on one kept connection, writing requests byte for byte as given.
class RawHttp {
  public:
    explicit RawHttp(std::uint16_t port) : socket_(io_) {
        socket_.connect({boost::asio::ip::make_address_v4("127.0.0.1"), port});
    }

    void send(const std::string& bytes) { boost::asio::write(socket_, boost::asio::buffer(bytes)); }

    // Reads one answer (Content-Length bodies only, as the server writes them).
    RawAnswer read() {
        RawAnswer out;
        boost::system::error_code ec;
        boost::asio::read_until(socket_, buffer_, "\r\n\r\n", ec);
        if (ec) {
            out.closed = true;
            return out;
        }
        std::istream in(&buffer_);
        std::string line;
        std::getline(in, line);
        if (line.size() >= 12)
            out.status = std::stoi(line.substr(9, 3));
        std::size_t length = 0;
        while (std::getline(in, line) && line != "\r") {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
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
        if (buffer_.size() < length) {
            boost::asio::read(socket_, buffer_,
                              boost::asio::transfer_exactly(length - buffer_.size()), ec);
        }
        out.body.resize(length);
        in.read(out.body.data(), static_cast<std::streamsize>(length));
        return out;
    }

    RawAnswer exchange(const std::string& bytes) {
        send(bytes);
        return read();
    }

    // Whether the server has closed the connection (reads the end of stream).
    bool closed_by_server() {
        boost::system::error_code ec;
        char c;
        socket_.read_some(boost::asio::buffer(&c, 1), ec);
        return ec == boost::asio::error::eof || ec == boost::asio::error::connection_reset;
    }

  private:
    boost::asio::io_context io_;
    boost::asio::ip::tcp::socket socket_;
    boost::asio::streambuf buffer_;
};

// A request with the given method, path, extra header lines (each ending in \r\n) and body.
inline std::string request(const std::string& method, const std::string& path,
                           const std::string& headers, const std::string& body) {
    return method + " " + path + " HTTP/1.1\r\n" + headers +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace velmora::mcp::testing
