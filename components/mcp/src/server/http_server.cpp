#include "velmora/mcp/server/http_server.hpp"

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <vector>

#include "velmora/core/hex.hpp"
#include "velmora/core/thread.hpp"
#include "velmora/mcp/server/http_endpoint.hpp"

namespace velmora::mcp {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// The path segment with its %XX escapes decoded; none when an escape is broken.
std::optional<std::string> percent_decoded(std::string_view segment) {
    std::string out;
    for (std::size_t i = 0; i < segment.size(); ++i) {
        if (segment[i] != '%') {
            out.push_back(segment[i]);
            continue;
        }
        if (i + 2 >= segment.size()) {
            return std::nullopt;
        }
        int hi = core::hex_digit_value(segment[i + 1]);
        int lo = core::hex_digit_value(segment[i + 2]);
        if (hi < 0 || lo < 0) {
            return std::nullopt;
        }
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return out;
}

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

Response make_response(const HttpAnswer& answer, unsigned version, bool keep_alive) {
    Response res{static_cast<http::status>(answer.status), version};
    if (!answer.content_type.empty()) {
        res.set(http::field::content_type, answer.content_type);
    }
    for (const auto& [name, value] : answer.headers) {
        res.set(name, value);
    }
    res.body() = answer.body;
    res.keep_alive(keep_alive);
    res.prepare_payload();
    return res;
}

// Routes one request: the two MCP routes, else 404.
HttpAnswer route(const McpState& state, const Request& req) {
    std::string_view target(req.target().data(), req.target().size());
    target = target.substr(0, target.find('?'));
    HeaderList headers;
    for (const auto& field : req) {
        headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    std::string_view method(req.method_string().data(), req.method_string().size());
    if (target == "/mcp") {
        return handle_mcp_post(state, method, headers,
                               bearer_token(header_text(headers, "authorization")), req.body());
    }
    if (target.starts_with("/mcp/")) {
        auto segment = target.substr(5);
        if (!segment.empty() && segment.find('/') == std::string_view::npos) {
            auto token = percent_decoded(segment);
            if (!token) {
                return HttpAnswer{
                    400, "The address is not readable.", "text/plain; charset=utf-8", {}};
            }
            return handle_mcp_post(state, method, headers, *token, req.body());
        }
    }
    return HttpAnswer{404, "Not found", "text/plain; charset=utf-8", {}};
}

}  // namespace

struct McpHttpServer::Impl {
    McpState state;
    HttpServerOptions options;
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::vector<core::Thread> threads;
    std::atomic<bool> finished{false};
    std::atomic<bool> stopped{false};
    std::uint16_t port = 0;

    asio::awaitable<void> serve(tcp::socket socket) {
        beast::tcp_stream stream(std::move(socket));
        beast::flat_buffer buffer;
        try {
            while (true) {
                http::request_parser<http::string_body> parser;
                parser.body_limit(kMaxBodyBytes);
                stream.expires_after(options.read_timeout);
                beast::error_code ec;
                try {
                    co_await http::async_read(stream, buffer, parser, asio::use_awaitable);
                } catch (const boost::system::system_error& e) {
                    ec = e.code();
                }
                if (ec == http::error::body_limit) {
                    HttpAnswer too_big{
                        413, "The request is too large.", "text/plain; charset=utf-8", {}};
                    stream.expires_after(options.read_timeout);
                    co_await http::async_write(stream, make_response(too_big, 11, false),
                                               asio::use_awaitable);
                    break;
                }
                if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
                    ec == asio::error::connection_reset || ec == asio::error::operation_aborted ||
                    ec == asio::error::eof) {
                    break;
                }
                if (ec) {
                    HttpAnswer bad{
                        400, "The request is not readable.", "text/plain; charset=utf-8", {}};
                    stream.expires_after(options.read_timeout);
                    co_await http::async_write(stream, make_response(bad, 11, false),
                                               asio::use_awaitable);
                    break;
                }
                Request req = parser.release();
                stream.expires_never();
                HttpAnswer answer = route(state, req);
                bool keep = req.keep_alive();
                stream.expires_after(options.read_timeout);
                co_await http::async_write(stream, make_response(answer, req.version(), keep),
                                           asio::use_awaitable);
                if (!keep) {
                    break;
                }
            }
        } catch (const boost::system::system_error&) {
            // The connection broke; nothing to tell anyone.
        }
        beast::error_code ignored;
        stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    }

    asio::awaitable<void> accept_loop() {
        while (true) {
            try {
                tcp::socket socket =
                    co_await acceptor.async_accept(asio::make_strand(io), asio::use_awaitable);
                auto executor = socket.get_executor();
                asio::co_spawn(executor, serve(std::move(socket)), asio::detached);
            } catch (const boost::system::system_error& e) {
                if (e.code() == asio::error::operation_aborted || stopped) {
                    co_return;
                }
                if (e.code() == asio::error::no_descriptors ||
                    e.code() == asio::error::connection_aborted) {
                    continue;
                }
                finished = true;
                co_return;
            }
        }
    }
};

McpHttpServer::McpHttpServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

McpHttpServer::~McpHttpServer() {
    stop();
}

core::Result<std::unique_ptr<McpHttpServer>, std::error_code> McpHttpServer::open(
    std::uint16_t port, McpState state, HttpServerOptions options) {
    auto impl = std::make_unique<Impl>();
    impl->state = std::move(state);
    impl->options = options;
    boost::system::error_code ec;
    tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
    impl->acceptor.open(endpoint.protocol(), ec);
    if (!ec) {
        impl->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    }
    if (!ec) {
        impl->acceptor.bind(endpoint, ec);
    }
    if (!ec) {
        impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    }
    if (ec) {
        return std::unexpected(std::error_code(ec.value(), std::system_category()));
    }
    impl->port = impl->acceptor.local_endpoint().port();
    Impl* raw = impl.get();
    asio::co_spawn(raw->io, raw->accept_loop(), asio::detached);
    unsigned n = options.workers == 0 ? 1 : options.workers;
    for (unsigned i = 0; i < n; ++i) {
        raw->threads.emplace_back(core::kBackgroundStack, [raw] { raw->io.run(); });
    }
    return std::unique_ptr<McpHttpServer>(new McpHttpServer(std::move(impl)));
}

std::uint16_t McpHttpServer::port() const {
    return impl_ ? impl_->port : 0;
}

bool McpHttpServer::finished() const {
    return !impl_ || impl_->finished;
}

void McpHttpServer::stop() {
    if (!impl_ || impl_->stopped.exchange(true)) {
        return;
    }
    impl_->io.stop();
    for (auto& t : impl_->threads) {
        t.join();
    }
    impl_->threads.clear();
    boost::system::error_code ignored;
    impl_->acceptor.close(ignored);
    // Destroying the pending work closes every connection's socket with its coroutine.
    impl_.reset();
}

}  // namespace velmora::mcp
