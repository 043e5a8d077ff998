#include "velmora/mcp/server/http_server.hpp"

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <exception>
#include <list>
#include <mutex>
#include <vector>

#include "server/fair_workers.hpp"
#include "velmora/core/free_memory.hpp"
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

Response make_response(HttpAnswer answer, unsigned version, bool keep_alive) {
    Response res{static_cast<http::status>(answer.status), version};
    if (!answer.content_type.empty()) {
        res.set(http::field::content_type, answer.content_type);
    }
    for (const auto& [name, value] : answer.headers) {
        res.set(name, value);
    }
    res.body() = std::move(answer.body);
    res.keep_alive(keep_alive);
    res.prepare_payload();
    return res;
}

// The token of a request to one of the two MCP routes, else the answer of the router.
std::variant<HttpAnswer, std::string> route_of(const Request& req, const HeaderList& headers) {
    std::string_view target(req.target().data(), req.target().size());
    target = target.substr(0, target.find('?'));
    if (target == "/mcp") {
        return bearer_token(header_text(headers, "authorization"));
    }
    if (target.starts_with("/mcp/")) {
        auto segment = target.substr(5);
        if (!segment.empty() && segment.find('/') == std::string_view::npos) {
            auto token = percent_decoded(segment);
            if (!token) {
                return HttpAnswer{
                    400, "The address is not readable.", "text/plain; charset=utf-8", {}};
            }
            return std::move(*token);
        }
    }
    return HttpAnswer{404, "Not found", "text/plain; charset=utf-8", {}};
}

HeaderList header_list(const Request& req) {
    HeaderList headers;
    for (const auto& field : req) {
        headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    return headers;
}

// Threads that serve the network (and what needs no engine).
constexpr unsigned kNetworkThreads = 2;
// Bodies up to this size are checked and read as JSON on the network threads; larger ones on
// the workers.
constexpr std::size_t kInlineBody = 64 * 1024;
// What the first read of a request asks for.
constexpr std::size_t kFirstRead = 4096;
// How long accepting waits when no descriptor is left: doubling from the first to the last.
constexpr std::chrono::milliseconds kFirstDescriptorWait{10};
constexpr std::chrono::milliseconds kLastDescriptorWait{1000};
// Freed memory of request bodies and answers goes back to the system once this much has passed
// through since it last went back, at most once a second.
constexpr std::size_t kTrimAfterBytes = std::size_t{4} << 20;
constexpr std::chrono::milliseconds kTrimEvery{1000};

// Request bodies held by all connections together, against their limit, and the answers being
// written, which are only counted: once nothing is held, and much has passed through since the
// last time, the memory they (and the values made of them) took goes back to the system.
class HeldBytes {
  public:
    explicit HeldBytes(std::size_t limit) : limit_(limit) {}

    // Takes `n` bytes of a body from the limit, all or nothing; an answer's always.
    bool take(std::size_t n, bool answer) {
        std::lock_guard lock(mutex_);
        if (!answer && n > limit_ - std::min(bodies_, limit_)) {
            return false;
        }
        (answer ? answers_ : bodies_) += n;
        return true;
    }
    // Gives `n` bytes back; true when the memory should go back to the system now.
    bool give_back(std::size_t n, bool answer) {
        std::lock_guard lock(mutex_);
        auto& held = answer ? answers_ : bodies_;
        held -= std::min(n, held);
        passed_ += n;
        if (bodies_ + answers_ == 0 && passed_ >= kTrimAfterBytes) {
            passed_ = 0;
            return true;
        }
        return false;
    }
    // The bytes of bodies held now.
    std::size_t held() const {
        std::lock_guard lock(mutex_);
        return bodies_;
    }

  private:
    mutable std::mutex mutex_;
    std::size_t limit_;
    std::size_t bodies_ = 0;
    std::size_t answers_ = 0;
    std::size_t passed_ = 0;  // since memory last went back
};

Response busy_response(std::string_view text) {
    HttpAnswer busy{503, std::string(text), "text/plain; charset=utf-8", {{"Retry-After", "1"}}};
    return make_response(busy, 11, false);
}

// One connection: its stream, its lane on the workers and what it is doing (for choosing the
// one to close when there are too many).
struct Connection {
    enum class Phase { idle, reading, answering, closing };

    explicit Connection(tcp::socket socket) : stream(std::move(socket)) {}

    beast::tcp_stream stream;
    std::shared_ptr<FairWorkers::Lane> lane;
    // Under the server's connection mutex.
    Phase phase = Phase::idle;
    std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
    std::list<std::weak_ptr<Connection>>::iterator where;
};

// Runs `work` on the workers in `lane` and resumes the caller's coroutine on its own executor;
// an exception of `work` is thrown there, and so is operation_aborted when the workers stop
// before it runs.
template <class Work>
asio::awaitable<void> on_workers(FairWorkers& workers,
                                 const std::shared_ptr<FairWorkers::Lane>& lane, Work work) {
    auto initiate = [&workers, &lane](auto handler, Work w) {
        auto executor = asio::get_associated_executor(handler);
        workers.submit(
            lane, [w = std::move(w), handler = std::move(handler), executor](bool run) mutable {
                std::exception_ptr failed;
                try {
                    if (!run) {
                        throw boost::system::system_error(asio::error::operation_aborted);
                    }
                    w();
                } catch (...) {
                    failed = std::current_exception();
                }
                // Posted, never run here: the caller may still be in this call.
                asio::post(executor, [handler = std::move(handler), failed]() mutable {
                    std::move(handler)(failed);
                });
            });
    };
    co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr)>(
        std::move(initiate), asio::use_awaitable, std::move(work));
}

}  // namespace

struct McpHttpServer::Impl {
    explicit Impl(McpState s, HttpServerOptions o)
        : state(std::move(s)), options(o), held(o.max_held_bytes) {}

    McpState state;
    HttpServerOptions options;
    std::atomic<bool> finished{false};
    std::atomic<bool> stopped{false};
    std::uint16_t port = 0;

    // What the connections' coroutines reach as they end, also while the io context below
    // destroys them: declared before it, so it is still there.
    HeldBytes held;
    std::chrono::steady_clock::time_point last_trim{};
    std::atomic<bool> trim_planned{false};
    mutable std::mutex connections_mutex;
    // Each connection is owned by its coroutine; the list only finds them.
    std::list<std::weak_ptr<Connection>> connections;
    std::size_t open_connections = 0;  // those not being closed
    std::atomic<std::uint64_t> descriptor_waits{0};
    std::atomic<std::uint64_t> closed_to_make_room{0};
    std::atomic<std::uint64_t> refused{0};

    asio::io_context io;
    // The listener and the server's own timers, one after the other.
    asio::strand<asio::io_context::executor_type> control = asio::make_strand(io);
    tcp::acceptor acceptor{control};
    asio::steady_timer trim_timer{control};
    asio::steady_timer descriptor_wait{control};
    std::unique_ptr<FairWorkers> workers;
    std::vector<core::Thread> threads;

    // Sets what `conn` does, from now or (`restamp` false) from the time it last did something
    // else; false when the server has chosen to close it.
    bool set_phase(Connection& conn, Connection::Phase phase, bool restamp = true) {
        std::lock_guard lock(connections_mutex);
        if (conn.phase == Connection::Phase::closing) {
            return false;
        }
        conn.phase = phase;
        if (restamp) {
            conn.since = std::chrono::steady_clock::now();
        }
        return true;
    }
    // A connection is idle from the moment its answer starts going out.
    void answer_going_out(Connection& conn) {
        std::lock_guard lock(connections_mutex);
        conn.since = std::chrono::steady_clock::now();
    }

    // The connection to close to make room: the one idle longest, else the one reading its
    // request longest; none when every one is being answered. Under connections_mutex.
    std::shared_ptr<Connection> room_locked() {
        std::shared_ptr<Connection> best;
        for (auto phase : {Connection::Phase::idle, Connection::Phase::reading}) {
            for (const auto& weak : connections) {
                auto c = weak.lock();
                if (c && c->phase == phase && (!best || c->since < best->since)) {
                    best = std::move(c);
                }
            }
            if (best) {
                break;
            }
        }
        if (best) {
            best->phase = Connection::Phase::closing;
            --open_connections;
            ++closed_to_make_room;
        }
        return best;
    }

    void close_on_its_strand(std::shared_ptr<Connection> conn) {
        auto executor = conn->stream.get_executor();
        asio::post(executor, [conn = std::move(conn)] {
            beast::error_code ignored;
            conn->stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
            conn->stream.close();
        });
    }

    // Memory of request bodies and answers goes back to the system after much has passed through,
    // at most once in kTrimEvery and only while no call waits or runs.
    void plan_trim() {
        if (stopped || trim_planned.exchange(true)) {
            return;
        }
        asio::post(control, [this] {
            if (!stopped) {
                trim_when_quiet(std::max(std::chrono::steady_clock::now(), last_trim + kTrimEvery));
            }
        });
    }
    // Gives the memory back at `at`, or later once no call waits or runs: trimming a large heap
    // holds up every allocation beside it, so it is left until the workers are quiet. On the
    // control strand.
    void trim_when_quiet(std::chrono::steady_clock::time_point at) {
        trim_timer.expires_at(at);
        trim_timer.async_wait([this](const boost::system::error_code& ec) {
            if (ec || stopped) {
                return;
            }
            if (workers->running() > 0 || workers->waiting() > 0) {
                trim_when_quiet(std::chrono::steady_clock::now() + kTrimEvery / 4);
                return;
            }
            last_trim = std::chrono::steady_clock::now();
            trim_planned = false;
            // On a worker, as a call of the server's own: it may take a while.
            workers->submit(workers->lane(), [](bool run) {
                if (run) {
                    core::give_back_free_memory();
                }
            });
        });
    }

    // A share of the held bytes, given back when it ends.
    class Share {
      public:
        // A body's (refused when it does not fit) or an answer's.
        Share(Impl& impl, std::size_t n, bool answer = false)
            : impl_(impl), n_(impl.held.take(n, answer) ? n : 0), ok_(n_ == n), answer_(answer) {}
        ~Share() { release(); }
        Share(const Share&) = delete;
        Share& operator=(const Share&) = delete;
        explicit operator bool() const { return ok_; }
        void release() {
            if (n_ > 0 && impl_.held.give_back(std::exchange(n_, 0), answer_)) {
                impl_.plan_trim();
            }
        }

      private:
        Impl& impl_;
        std::size_t n_;
        bool ok_;
        bool answer_;
    };

    // The answer of one request that has been read whole: its checks and the messages that need
    // no engine where it was read (or, for a large body, on the workers), each message that
    // reaches the engine on the workers, one at a time.
    asio::awaitable<HttpAnswer> respond(Connection& conn, Request& req, Share& share) {
        HeaderList headers = header_list(req);
        auto routed = route_of(req, headers);
        if (auto* answer = std::get_if<HttpAnswer>(&routed)) {
            co_return std::move(*answer);
        }
        const std::string& token = std::get<std::string>(routed);
        std::string_view method(req.method_string().data(), req.method_string().size());
        std::optional<HttpAnswer> answer;
        std::optional<McpRequest> request;
        const auto begin = [&] {
            auto begun = begin_mcp_post(state, method, headers, token, req.body());
            // The body has been read as JSON; what it held goes back.
            std::string().swap(req.body());
            share.release();
            if (auto* refused_answer = std::get_if<HttpAnswer>(&begun)) {
                answer = std::move(*refused_answer);
            } else {
                request.emplace(std::move(std::get<McpRequest>(begun)));
            }
        };
        const auto run = [&] {
            request->run_until_engine();
            if (request->done()) {
                answer = request->answer();
                // Its values go where they were made, not on the network threads.
                request.reset();
            }
        };
        if (req.body().size() <= kInlineBody) {
            begin();
        } else {
            co_await on_workers(*workers, conn.lane, begin);
        }
        while (!answer) {
            if (request->next_needs_engine()) {
                co_await on_workers(*workers, conn.lane, run);
            } else {
                run();
            }
        }
        co_return std::move(*answer);
    }

    asio::awaitable<void> write_last(Connection& conn, Response res) {
        beast::error_code ec;
        conn.stream.expires_after(options.read_timeout);
        co_await http::async_write(conn.stream, res, asio::redirect_error(asio::use_awaitable, ec));
    }

    asio::awaitable<void> serve(std::shared_ptr<Connection> conn) {
        auto& stream = conn->stream;
        beast::flat_buffer buffer;
        const auto plain_answer = [](int status, std::string_view text) {
            return make_response(
                HttpAnswer{status, std::string(text), "text/plain; charset=utf-8", {}}, 11, false);
        };
        try {
            while (true) {
                beast::error_code ec;
                // Idle until the first byte of the next request; an idle buffer is given back.
                if (buffer.size() == 0) {
                    buffer.shrink_to_fit();
                    if (!set_phase(*conn, Connection::Phase::idle, false)) {
                        break;
                    }
                    stream.expires_after(options.idle_timeout);
                    const std::size_t n = co_await stream.async_read_some(
                        buffer.prepare(kFirstRead), asio::redirect_error(asio::use_awaitable, ec));
                    if (ec) {
                        break;
                    }
                    buffer.commit(n);
                }
                if (!set_phase(*conn, Connection::Phase::reading)) {
                    break;
                }
                stream.expires_after(options.read_timeout);
                http::request_parser<http::string_body> parser;
                parser.body_limit(kMaxBodyBytes);
                co_await http::async_read_header(stream, buffer, parser,
                                                 asio::redirect_error(asio::use_awaitable, ec));
                // The body is held whole before the checks: its announced length (the most a
                // chunked one may have) must fit beside what the others hold.
                std::size_t announced = 0;
                if (!ec) {
                    announced = parser.content_length()
                                    ? static_cast<std::size_t>(*parser.content_length())
                                    : (parser.chunked() ? kMaxBodyBytes : 0);
                }
                Share share(*this, announced);
                if (!ec && !share) {
                    ++refused;
                    co_await write_last(
                        *conn,
                        busy_response("The server holds too many requests at once; try again."));
                    break;
                }
                if (!ec && !parser.is_done()) {
                    co_await http::async_read(stream, buffer, parser,
                                              asio::redirect_error(asio::use_awaitable, ec));
                }
                if (ec == http::error::body_limit) {
                    co_await write_last(*conn, plain_answer(413, "The request is too large."));
                    break;
                }
                if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
                    ec == asio::error::connection_reset || ec == asio::error::operation_aborted ||
                    ec == asio::error::eof || ec == asio::error::bad_descriptor) {
                    break;
                }
                if (ec) {
                    co_await write_last(*conn, plain_answer(400, "The request is not readable."));
                    break;
                }
                Request req = parser.release();
                stream.expires_never();
                if (!set_phase(*conn, Connection::Phase::answering)) {
                    break;
                }
                HttpAnswer answer = co_await respond(*conn, req, share);
                const bool keep = req.keep_alive();
                Response res = make_response(std::move(answer), req.version(), keep);
                req = {};
                answer_going_out(*conn);
                stream.expires_after(options.read_timeout);
                {
                    Share written(*this, res.body().size(), true);
                    co_await http::async_write(stream, res,
                                               asio::redirect_error(asio::use_awaitable, ec));
                    res = {};
                }
                if (ec || !keep) {
                    break;
                }
            }
        } catch (const boost::system::system_error&) {
            // The connection broke; nothing to tell anyone.
        }
        beast::error_code ignored;
        stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream.close();
        forget(*conn);
    }

    // Closes every connection: each coroutine sees it and ends.
    void close_all() {
        std::vector<std::shared_ptr<Connection>> all;
        {
            std::lock_guard lock(connections_mutex);
            for (const auto& weak : connections) {
                if (auto c = weak.lock()) {
                    if (c->phase != Connection::Phase::closing) {
                        c->phase = Connection::Phase::closing;
                        --open_connections;
                    }
                    all.push_back(std::move(c));
                }
            }
        }
        for (auto& c : all) {
            close_on_its_strand(std::move(c));
        }
    }

    void forget(Connection& conn) {
        std::lock_guard lock(connections_mutex);
        if (conn.phase != Connection::Phase::closing) {
            --open_connections;
        }
        connections.erase(conn.where);
    }

    asio::awaitable<void> refuse(std::shared_ptr<Connection> conn) {
        co_await write_last(*conn,
                            busy_response("The server has too many connections open; try again."));
        beast::error_code ignored;
        conn->stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        conn->stream.close();
    }

    // Serves a new connection; at the cap, first closes one that only waits or sends.
    void admit(tcp::socket socket) {
        auto conn = std::make_shared<Connection>(std::move(socket));
        std::shared_ptr<Connection> room;
        bool full = false;
        {
            std::lock_guard lock(connections_mutex);
            if (stopped) {
                return;  // closed with the socket
            }
            if (open_connections >= options.max_connections) {
                room = room_locked();
                full = !room;
            }
            if (!full) {
                conn->lane = workers->lane();
                connections.push_front(conn);
                conn->where = connections.begin();
                ++open_connections;
            }
        }
        if (room) {
            close_on_its_strand(std::move(room));
        }
        auto executor = conn->stream.get_executor();
        if (full) {
            ++refused;
            asio::co_spawn(executor, refuse(std::move(conn)), asio::detached);
        } else {
            asio::co_spawn(executor, serve(std::move(conn)), asio::detached);
        }
    }

    asio::awaitable<void> accept_loop() {
        auto& wait = descriptor_wait;
        auto next_wait = kFirstDescriptorWait;
        while (true) {
            boost::system::error_code ec;
            tcp::socket socket(io);
            if (options.accept_check) {
                // A connection is waiting; the check may stand for its accept failing.
                co_await acceptor.async_wait(tcp::acceptor::wait_read,
                                             asio::redirect_error(asio::use_awaitable, ec));
                if (const auto refused_accept = ec ? std::error_code() : options.accept_check()) {
                    ec = boost::system::error_code(refused_accept.value(),
                                                   boost::system::system_category());
                }
            }
            if (!ec) {
                socket = co_await acceptor.async_accept(
                    asio::make_strand(io), asio::redirect_error(asio::use_awaitable, ec));
            }
            if (!ec) {
                next_wait = kFirstDescriptorWait;
                admit(std::move(socket));
                continue;
            }
            if (ec == asio::error::operation_aborted || stopped) {
                co_return;
            }
            if (ec == asio::error::no_descriptors ||
                ec == boost::system::errc::too_many_files_open_in_system ||
                ec == asio::error::no_buffer_space || ec == asio::error::no_memory) {
                // No descriptor is left: one that only waits makes room, and accepting waits a
                // while (longer each time) instead of trying again at once.
                ++descriptor_waits;
                std::shared_ptr<Connection> room;
                {
                    std::lock_guard lock(connections_mutex);
                    room = room_locked();
                }
                if (room) {
                    close_on_its_strand(std::move(room));
                }
                wait.expires_after(next_wait);
                co_await wait.async_wait(asio::redirect_error(asio::use_awaitable, ec));
                next_wait = std::min(next_wait * 2, kLastDescriptorWait);
                continue;
            }
            if (ec == asio::error::connection_aborted) {
                continue;
            }
            finished = true;
            co_return;
        }
    }
};

McpHttpServer::McpHttpServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

McpHttpServer::~McpHttpServer() {
    stop();
}

core::Result<std::unique_ptr<McpHttpServer>, std::error_code> McpHttpServer::open(
    std::uint16_t port, McpState state, HttpServerOptions options) {
    auto impl = std::make_unique<Impl>(std::move(state), options);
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
    impl->workers = std::make_unique<FairWorkers>(FairWorkers::Options{
        .threads = options.workers,
        .reserved = options.reserved_workers,
        .light_cost = options.short_call,
    });
    Impl* raw = impl.get();
    asio::co_spawn(raw->control, raw->accept_loop(), asio::detached);
    for (unsigned i = 0; i < kNetworkThreads; ++i) {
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

HttpServerStats McpHttpServer::stats() const {
    HttpServerStats out;
    if (!impl_) {
        return out;
    }
    {
        std::lock_guard lock(impl_->connections_mutex);
        out.connections = impl_->open_connections;
        for (const auto& weak : impl_->connections) {
            if (auto c = weak.lock()) {
                out.idle_connections += c->phase == Connection::Phase::idle ? 1 : 0;
                out.reading_connections += c->phase == Connection::Phase::reading ? 1 : 0;
            }
        }
    }
    out.held_bytes = impl_->held.held();
    out.waiting_calls = impl_->workers ? impl_->workers->waiting() : 0;
    out.running_calls = impl_->workers ? impl_->workers->running() : 0;
    out.stopping = impl_->workers && impl_->workers->stopping();
    out.descriptor_waits = impl_->descriptor_waits;
    out.closed_to_make_room = impl_->closed_to_make_room;
    out.refused = impl_->refused;
    return out;
}

void McpHttpServer::stop() {
    if (!impl_ || impl_->stopped.exchange(true)) {
        return;
    }
    auto& s = *impl_;
    // No call starts any more: the running ones end (their answers go nowhere) and the waiting
    // ones are told they will not run. No connection is taken any more and every open one is
    // closed; the network threads end once every connection's coroutine has seen it.
    s.workers->stop();
    asio::post(s.control, [&s] {
        boost::system::error_code ignored;
        s.acceptor.close(ignored);
        s.descriptor_wait.cancel();
        s.trim_timer.cancel();
    });
    s.close_all();
    for (auto& t : s.threads) {
        t.join();
    }
    s.threads.clear();
    impl_.reset();
}

}  // namespace velmora::mcp
