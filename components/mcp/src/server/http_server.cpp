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
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include "server/fair_workers.hpp"
#include "velmora/core/text/hex.hpp"
#include "velmora/core/threads/free_memory.hpp"
#include "velmora/core/threads/thread.hpp"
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

// A request body kept as its bytes arrive, never reserved ahead from its announced length (which
// costs the sender nothing); a body the checks will refuse is read and dropped (`keep` false).
struct ArrivingBody {
    struct value_type {
        std::string text;
        bool keep = true;
    };

    static std::uint64_t size(const value_type& body) { return body.text.size(); }

    class reader {
      public:
        template <bool isRequest, class Fields>
        reader(http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

        void init(const boost::optional<std::uint64_t>&, beast::error_code& ec) { ec = {}; }

        template <class ConstBufferSequence>
        std::size_t put(const ConstBufferSequence& buffers, beast::error_code& ec) {
            ec = {};
            const std::size_t n = asio::buffer_size(buffers);
            if (body_.keep) {
                const std::size_t at = body_.text.size();
                body_.text.resize(at + n);
                asio::buffer_copy(asio::buffer(body_.text.data() + at, n), buffers);
            }
            return n;
        }

        void finish(beast::error_code& ec) { ec = {}; }

      private:
        value_type& body_;
    };
};

using Request = http::request<ArrivingBody>;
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
std::variant<HttpAnswer, std::string> route_of(const http::request_header<>& req,
                                               const HeaderList& headers) {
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

HeaderList header_list(const http::request_header<>& req) {
    HeaderList headers;
    for (const auto& field : req) {
        headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    return headers;
}

// Threads that serve the network (and what needs no engine).
constexpr unsigned kNetworkThreads = 2;
// Bodies up to this size are checked and read as JSON on the network threads; larger ones on
// the workers. Bodies up to it are the small ones that the last part of the held bytes is kept for.
constexpr std::size_t kInlineBody = 64 * 1024;
// What a read asks for while a header comes (most requests come whole in one), and while a body
// does.
constexpr std::size_t kHeaderRead = 4096;
constexpr std::size_t kBodyRead = 64 * 1024;
// The most of an answer one write hands to the system, and the most the system holds for a
// connection whose client has not taken it yet: a network thread writing large answers to many
// connections comes back between pieces to answer the pings of others, and a client that never
// reads costs that much of the system's memory, not megabytes.
constexpr std::size_t kWritePiece = 16 * 1024;
constexpr int kSendBuffer = 256 * 1024;
// How long accepting waits when no descriptor is left: doubling from the first to the last.
constexpr std::chrono::milliseconds kFirstDescriptorWait{10};
constexpr std::chrono::milliseconds kLastDescriptorWait{1000};
// How long accepting pauses once a new connection has taken the place of one inside its grace,
// or has been refused: clients that come back as soon as they are closed then cost a little of
// one thread, not all of it. A burst of up to kCrowdedBurst such connections (many that come at
// once and stay) is taken without pausing; the allowance comes back at one a pause.
constexpr std::chrono::milliseconds kCrowdedPause{2};
constexpr double kCrowdedBurst = 1024;
// A connection that has just come and sent nothing yet is not closed for another before this
// much time: its first bytes may be on their way, and the server has not looked yet.
constexpr std::chrono::milliseconds kSettle{10};
// Freed memory of request bodies and answers goes back to the system once this much has passed
// through since it last went back, at most once a second.
constexpr std::size_t kTrimAfterBytes = std::size_t{4} << 20;
constexpr std::chrono::milliseconds kTrimEvery{1000};

using Clock = std::chrono::steady_clock;

// The bytes of request bodies being read and of answers being written: once nothing is held,
// and much has passed through since the last time, the memory they (and the values made of them)
// took goes back to the system.
class HeldBytes {
  public:
    void take(std::size_t n, bool answer) {
        std::lock_guard lock(mutex_);
        (answer ? answers_ : bodies_) += n;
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
    std::size_t bodies_ = 0;
    std::size_t answers_ = 0;
    std::size_t passed_ = 0;  // since memory last went back
};

Response busy_response(std::string_view text) {
    HttpAnswer busy{503, std::string(text), "text/plain; charset=utf-8", {{"Retry-After", "1"}}};
    return make_response(busy, 11, false);
}

// One connection: its stream, its lane on the workers and what it is doing, for choosing the
// one to close when there are too many, or when the bodies held pass their bound.
struct Connection {
    enum class Phase { idle, reading, answering, writing, closing };

    explicit Connection(tcp::socket socket) : stream(std::move(socket)) {}

    beast::tcp_stream stream;
    std::shared_ptr<FairWorkers::Lane> lane;
    // The rest under the server's connection mutex.
    Phase phase = Phase::idle;
    // When the phase began; for `idle`, when the connection came or its last answer went out.
    Clock::time_point since = Clock::now();
    // When its last byte came.
    Clock::time_point last_byte = since;
    // Whether an answer has gone out whole: a kept connection waiting for its next request.
    bool answered = false;
    // Whether bytes of its first request were there when it came (before they were read).
    bool came_with_bytes = false;
    // Of the request being read: whether its header is whole, and its bytes so far.
    bool header_whole = false;
    std::size_t bytes = 0;
    // Of the answer being written: when it last went out further.
    Clock::time_point progress_at = since;
    // The bytes of its body held now.
    std::size_t held = 0;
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

// Which connections go first to make room for a new one, in this order: the slow ones (past
// their grace), the kept ones waiting for their next request past their grace, and, when every
// other one is inside its grace, the one that has sent nothing for longest; one that has just
// come is settling and waited for.
enum class Room { slow, idle, grace, settling, none };

struct RoomRank {
    Room room = Room::none;
    // Inside the grace: one that has sent nothing yet (0) before one sending its request (1)
    // before a kept one (2).
    int tier = 0;
    // The oldest goes first: when it last did anything.
    Clock::time_point key{};

    bool before(const RoomRank& other) const {
        return std::tie(room, tier, key) < std::tie(other.room, other.tier, other.key);
    }
};

}  // namespace

struct McpHttpServer::Impl {
    using Phase = Connection::Phase;

    explicit Impl(McpState s, HttpServerOptions o) : state(std::move(s)), options(std::move(o)) {}

    McpState state;
    HttpServerOptions options;
    std::atomic<bool> finished{false};
    std::atomic<bool> stopped{false};
    std::uint16_t port = 0;

    // What the connections' coroutines reach as they end, also while the io context below
    // destroys them: declared before it, so it is still there.
    HeldBytes held;
    Clock::time_point last_trim{};
    std::atomic<bool> trim_planned{false};
    mutable std::mutex connections_mutex;
    // Each connection is owned by its coroutine; the list only finds them.
    std::list<std::weak_ptr<Connection>> connections;
    std::size_t open_connections = 0;  // those not being closed
    std::size_t bodies_open = 0;       // body bytes held by those
    std::atomic<std::uint64_t> accepted{0};
    std::atomic<std::uint64_t> descriptor_waits{0};
    std::atomic<std::uint64_t> closed_to_make_room{0};
    std::atomic<std::uint64_t> closed_for_bodies{0};
    std::atomic<std::uint64_t> refused{0};
    // The lanes of sessions that clients name in `mcp-session-id`, so that a client that opens a
    // connection per call keeps the lane its calls have earned. At most one per session the
    // server holds.
    std::mutex lanes_mutex;
    std::map<std::string, std::shared_ptr<FairWorkers::Lane>, std::less<>> session_lanes;

    asio::io_context io;
    // The listener and the server's own timers, one after the other.
    asio::strand<asio::io_context::executor_type> control = asio::make_strand(io);
    tcp::acceptor acceptor{control};
    asio::steady_timer trim_timer{control};
    asio::steady_timer accept_wait{control};
    std::unique_ptr<FairWorkers> workers;
    std::vector<core::Thread> threads;

    // --- What each connection is doing -------------------------------------------------------

    // Sets what `conn` does from now; false when the server has chosen to close it.
    bool set_phase(Connection& conn, Phase phase) {
        std::lock_guard lock(connections_mutex);
        if (conn.phase == Phase::closing) {
            return false;
        }
        conn.phase = phase;
        conn.since = Clock::now();
        return true;
    }
    // The first `n` bytes of a request have come.
    bool request_begun(Connection& conn, std::size_t n) {
        std::lock_guard lock(connections_mutex);
        if (conn.phase == Phase::closing) {
            return false;
        }
        conn.phase = Phase::reading;
        conn.since = conn.last_byte = Clock::now();
        conn.header_whole = false;
        conn.bytes = n;
        return true;
    }
    // `n` more bytes of the request have come.
    bool arrived(Connection& conn, std::size_t n) {
        std::lock_guard lock(connections_mutex);
        conn.last_byte = Clock::now();
        conn.bytes += n;
        return conn.phase != Phase::closing;
    }
    void header_whole(Connection& conn) {
        std::lock_guard lock(connections_mutex);
        conn.header_whole = true;
    }
    // The answer has gone out whole: the connection waits for its next request.
    bool answer_sent(Connection& conn) {
        std::lock_guard lock(connections_mutex);
        if (conn.phase == Phase::closing) {
            return false;
        }
        conn.phase = Phase::idle;
        conn.since = Clock::now();
        conn.answered = true;
        return true;
    }

    // --- Making room -------------------------------------------------------------------------

    // Where `c` stands among those to close to make room (Room::none: it is not closed for
    // another, being answered, or sending or taking its answer at a good pace).
    RoomRank rank_of(const Connection& c, Clock::time_point now) const {
        const auto grace = options.grace;
        switch (c.phase) {
            case Phase::idle:
                if (!c.answered) {
                    // Came and has sent nothing (that has been read) yet.
                    if (now - c.since >= grace) {
                        return {Room::slow, 0, c.since};
                    }
                    if (c.came_with_bytes) {
                        return {Room::grace, 1, c.since};
                    }
                    return {now - c.since >= kSettle ? Room::grace : Room::settling, 0, c.since};
                }
                if (now - c.since >= grace) {
                    return {Room::idle, 0, c.since};
                }
                return {Room::grace, 2, c.since};
            case Phase::reading: {
                const auto age = now - c.since;
                if (age < grace) {
                    return {Room::grace, 1, c.last_byte};
                }
                const double seconds = std::chrono::duration<double>(age).count();
                if (!c.header_whole || static_cast<double>(c.bytes) <
                                           static_cast<double>(options.slow_rate) * seconds) {
                    return {Room::slow, 0, c.last_byte};
                }
                return {};
            }
            case Phase::writing:
                if (now - c.progress_at >= grace) {
                    return {Room::slow, 0, c.progress_at};
                }
                return {};
            case Phase::answering:
            case Phase::closing:
                return {};
        }
        return {};
    }

    void mark_closing_locked(Connection& c) {
        c.phase = Phase::closing;
        --open_connections;
        bodies_open -= std::min(c.held, bodies_open);
    }

    // The connection to close to make room for a new one, marked as closing, with where it
    // stood; none when nothing may go (Room::settling when only ones that have just come might,
    // soon). Under connections_mutex.
    std::pair<std::shared_ptr<Connection>, Room> room_locked() {
        const auto now = Clock::now();
        std::shared_ptr<Connection> best;
        RoomRank best_rank;
        bool settling = false;
        for (const auto& weak : connections) {
            auto c = weak.lock();
            if (!c) {
                continue;
            }
            const RoomRank rank = rank_of(*c, now);
            settling = settling || rank.room == Room::settling;
            if (rank.room < Room::settling && (!best || rank.before(best_rank))) {
                best = std::move(c);
                best_rank = rank;
            }
        }
        // One that has just come and sent nothing goes before one that has sent something, once
        // it has settled: until then nothing goes.
        if (settling && (!best || (best_rank.room == Room::grace && best_rank.tier > 0))) {
            return {nullptr, Room::settling};
        }
        if (best) {
            mark_closing_locked(*best);
            ++closed_to_make_room;
            return {best, best_rank.room};
        }
        return {nullptr, Room::none};
    }

    // While the bodies held pass their bound, the slowest holder (the fewest bytes a second since
    // its request began) is marked as closing and added to `closed`: first of a large body while
    // those hold more than seven eighths, then of any body while all hold more than the bound.
    // Under connections_mutex.
    void make_body_room_locked(std::vector<std::shared_ptr<Connection>>& closed) {
        const std::size_t limit = options.max_held_bytes;
        const std::size_t for_large = limit - limit / 8;
        if (bodies_open <= for_large) {
            return;
        }
        const auto now = Clock::now();
        for (;;) {
            std::size_t large = 0;
            for (const auto& weak : connections) {
                if (auto c = weak.lock();
                    c && c->phase != Phase::closing && c->held > kInlineBody) {
                    large += c->held;
                }
            }
            const bool too_large = large > for_large;
            if (!too_large && bodies_open <= limit) {
                return;
            }
            std::shared_ptr<Connection> slowest;
            double slowest_rate = 0;
            for (const auto& weak : connections) {
                auto c = weak.lock();
                if (!c || c->phase == Phase::closing || c->held == 0 ||
                    (too_large && c->held <= kInlineBody)) {
                    continue;
                }
                const double seconds =
                    std::max(std::chrono::duration<double>(now - c->since).count(), 1e-3);
                const double rate = static_cast<double>(c->bytes) / seconds;
                if (!slowest || rate < slowest_rate) {
                    slowest = std::move(c);
                    slowest_rate = rate;
                }
            }
            if (!slowest) {
                return;
            }
            mark_closing_locked(*slowest);
            ++closed_for_bodies;
            closed.push_back(std::move(slowest));
        }
    }

    void close_on_its_strand(std::shared_ptr<Connection> conn) {
        auto executor = conn->stream.get_executor();
        asio::post(executor, [conn = std::move(conn)] {
            beast::error_code ignored;
            conn->stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
            conn->stream.close();
        });
    }

    // `conn` holds `n` more bytes of its body; when the bodies together pass their bound, the
    // slowest holders are closed, `conn` itself perhaps. False when `conn` is being closed.
    bool hold_more(Connection& conn, std::size_t n) {
        held.take(n, false);
        std::vector<std::shared_ptr<Connection>> closed;
        bool open = false;
        {
            std::lock_guard lock(connections_mutex);
            conn.held += n;
            if (conn.phase != Phase::closing) {
                bodies_open += n;
                make_body_room_locked(closed);
                open = conn.phase != Phase::closing;
            }
        }
        for (auto& c : closed) {
            if (c.get() != &conn) {
                close_on_its_strand(std::move(c));
            }
        }
        return open;
    }

    void give_back_body(Connection& conn, std::size_t n) {
        {
            std::lock_guard lock(connections_mutex);
            if (conn.phase != Phase::closing) {
                bodies_open -= std::min(n, bodies_open);
            }
            conn.held -= std::min(n, conn.held);
        }
        if (held.give_back(n, false)) {
            plan_trim();
        }
    }

    // The body bytes one request holds, given back when it ends.
    class Share {
      public:
        Share(Impl& impl, Connection& conn) : impl_(impl), conn_(conn) {}
        ~Share() { release(); }
        Share(const Share&) = delete;
        Share& operator=(const Share&) = delete;
        // The body holds `total` bytes now; false when the connection is being closed to keep
        // the bodies within their bound.
        bool hold(std::size_t total) {
            if (total <= n_) {
                return true;
            }
            const std::size_t more = total - std::exchange(n_, total);
            return impl_.hold_more(conn_, more);
        }
        void release() {
            if (n_ > 0) {
                impl_.give_back_body(conn_, std::exchange(n_, 0));
            }
        }

      private:
        Impl& impl_;
        Connection& conn_;
        std::size_t n_ = 0;
    };

    // An answer's bytes while it goes out, counted only.
    class AnswerBytes {
      public:
        AnswerBytes(Impl& impl, std::size_t n) : impl_(impl), n_(n) { impl_.held.take(n_, true); }
        ~AnswerBytes() {
            if (impl_.held.give_back(n_, true)) {
                impl_.plan_trim();
            }
        }
        AnswerBytes(const AnswerBytes&) = delete;
        AnswerBytes& operator=(const AnswerBytes&) = delete;

      private:
        Impl& impl_;
        std::size_t n_;
    };

    // Memory of request bodies and answers goes back to the system after much has passed through,
    // at most once in kTrimEvery and only while no call waits or runs.
    void plan_trim() {
        if (stopped || trim_planned.exchange(true)) {
            return;
        }
        asio::post(control, [this] {
            if (!stopped) {
                trim_when_quiet(std::max(Clock::now(), last_trim + kTrimEvery));
            }
        });
    }
    // Gives the memory back at `at`, or later once no call waits or runs: trimming a large heap
    // holds up every allocation beside it, so it is left until the workers are quiet. On the
    // control strand.
    void trim_when_quiet(Clock::time_point at) {
        trim_timer.expires_at(at);
        trim_timer.async_wait([this](const boost::system::error_code& ec) {
            if (ec || stopped) {
                return;
            }
            if (workers->running() > 0 || workers->waiting() > 0) {
                trim_when_quiet(Clock::now() + kTrimEvery / 4);
                return;
            }
            last_trim = Clock::now();
            trim_planned = false;
            // On a worker, as a call of the server's own: it may take a while.
            workers->submit(workers->lane(), [](bool run) {
                if (run) {
                    core::give_back_free_memory();
                }
            });
        });
    }

    // --- Answering ---------------------------------------------------------------------------

    // The lane a request's work runs in: its session's, when it names one the server holds, else
    // its connection's.
    std::shared_ptr<FairWorkers::Lane> lane_of(Connection& conn, const HeaderList& headers) {
        auto id = header_text(headers, "mcp-session-id");
        if (!id || !state.sessions || !state.sessions->client_of(*id)) {
            return conn.lane;
        }
        std::lock_guard lock(lanes_mutex);
        if (auto found = session_lanes.find(*id); found != session_lanes.end()) {
            return found->second;
        }
        if (session_lanes.size() >= SessionList::kMaxSessions) {
            std::erase_if(session_lanes, [&](const auto& entry) {
                return !state.sessions->client_of(entry.first);
            });
        }
        auto lane = workers->lane();
        session_lanes.emplace(std::move(*id), lane);
        return lane;
    }

    // The answer of one request that has been read whole: the refusal its header earned, else its
    // checks and the messages that need little where it was read (or, for a large body, on the
    // workers), and on the workers each tool call (or `initialize`) with what follows it up to
    // the next, and each run of lists.
    asio::awaitable<HttpAnswer> respond(Connection& conn, Request& req, Share& share,
                                        const HeaderList& headers,
                                        std::optional<HttpAnswer> refusal) {
        if (refusal) {
            co_return std::move(*refusal);
        }
        std::string_view method(req.method_string().data(), req.method_string().size());
        const auto lane = lane_of(conn, headers);
        std::optional<HttpAnswer> answer;
        std::optional<McpRequest> request;
        const auto begin = [&] {
            auto begun = begin_checked_post(state, method, headers, req.body().text);
            // The body has been read as JSON; what it held goes back.
            std::string().swap(req.body().text);
            share.release();
            if (auto* refused_answer = std::get_if<HttpAnswer>(&begun)) {
                answer = std::move(*refused_answer);
            } else {
                request.emplace(std::move(std::get<McpRequest>(begun)));
            }
        };
        const auto run = [&](bool on_a_worker) {
            if (on_a_worker) {
                request->run_until_engine();
            } else {
                request->run_until_workers();
            }
            if (request->done()) {
                answer = request->answer();
                // Its values go where they were made, not on the network threads.
                request.reset();
            }
        };
        if (req.body().text.size() <= kInlineBody) {
            begin();
        } else {
            co_await on_workers(*workers, lane, begin);
        }
        while (!answer) {
            if (request->next_runs_on_workers()) {
                co_await on_workers(*workers, lane, [&] { run(true); });
            } else {
                run(false);
            }
        }
        co_return std::move(*answer);
    }

    // Sends `res` for as long as the client takes it: each part must go out within the write
    // stall, so a client that reads slowly but steadily gets a large answer whole, and one that
    // stops reading gives its room back. False when it did not all go out.
    asio::awaitable<bool> send(Connection& conn, Response& res) {
        if (!set_phase(conn, Phase::writing)) {
            co_return false;
        }
        {
            std::lock_guard lock(connections_mutex);
            conn.progress_at = conn.since;
            conn.bytes = 0;
        }
        AnswerBytes counted(*this, res.body().size());
        http::response_serializer<http::string_body> serializer(res);
        serializer.limit(kWritePiece);
        while (!serializer.is_done()) {
            beast::error_code ec;
            conn.stream.expires_after(options.write_stall);
            const std::size_t n = co_await http::async_write_some(
                conn.stream, serializer, asio::redirect_error(asio::use_awaitable, ec));
            if (ec) {
                co_return false;
            }
            std::lock_guard lock(connections_mutex);
            conn.progress_at = Clock::now();
            conn.bytes += n;
        }
        co_return true;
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
                // Idle until the first byte of the next request; an idle buffer is given back.
                if (buffer.size() == 0) {
                    buffer.shrink_to_fit();
                    beast::error_code ec;
                    stream.expires_after(options.idle_timeout);
                    const std::size_t n = co_await stream.async_read_some(
                        buffer.prepare(kHeaderRead), asio::redirect_error(asio::use_awaitable, ec));
                    if (ec) {
                        break;
                    }
                    buffer.commit(n);
                }
                if (!request_begun(*conn, buffer.size())) {
                    break;
                }
                stream.expires_after(options.read_timeout);
                // The request is parsed as its bytes come. Once its header is whole, the checks
                // that need only the header decide whether its body is kept (and charged to the
                // bound as it arrives) or read and dropped; their refusal is answered after the
                // body, whose own refusals come first.
                http::request_parser<ArrivingBody> parser;
                parser.body_limit(kMaxBodyBytes);
                Share share(*this, *conn);
                HeaderList headers;
                std::optional<HttpAnswer> refusal;
                bool header_seen = false;
                bool cut = false;  // closed by the server to make room
                beast::error_code parse_ec;
                beast::error_code read_ec;
                while (true) {
                    if (buffer.size() > 0) {
                        const std::size_t used = parser.put(buffer.data(), parse_ec);
                        buffer.consume(used);
                        if (parse_ec == http::error::need_more) {
                            parse_ec = {};
                        } else if (parse_ec) {
                            break;
                        }
                        if (!header_seen && parser.is_header_done()) {
                            header_seen = true;
                            header_whole(*conn);
                            const auto& header = parser.get();
                            headers = header_list(header);
                            auto routed = route_of(header, headers);
                            if (auto* answer = std::get_if<HttpAnswer>(&routed)) {
                                refusal = std::move(*answer);
                            } else {
                                refusal =
                                    header_refusal(state, headers, std::get<std::string>(routed));
                            }
                            parser.get().body().keep =
                                !refusal && header.method() == http::verb::post;
                        }
                        if (!share.hold(parser.get().body().text.size())) {
                            cut = true;
                            break;
                        }
                        if (parser.is_done()) {
                            break;
                        }
                        if (used > 0 && buffer.size() > 0) {
                            continue;
                        }
                    }
                    const std::size_t n = co_await stream.async_read_some(
                        buffer.prepare(header_seen ? kBodyRead : kHeaderRead),
                        asio::redirect_error(asio::use_awaitable, read_ec));
                    if (read_ec) {
                        break;
                    }
                    buffer.commit(n);
                    if (!arrived(*conn, n)) {
                        cut = true;
                        break;
                    }
                }
                if (cut || read_ec) {
                    break;  // closed, timed out or gone: nothing to tell anyone
                }
                if (parse_ec) {
                    auto res = parse_ec == http::error::body_limit
                                   ? plain_answer(413, "The request is too large.")
                                   : plain_answer(400, "The request is not readable.");
                    co_await send(*conn, res);
                    break;
                }
                Request req = parser.release();
                stream.expires_never();
                if (!set_phase(*conn, Phase::answering)) {
                    break;
                }
                HttpAnswer answer =
                    co_await respond(*conn, req, share, headers, std::move(refusal));
                const bool keep = req.keep_alive();
                Response res = make_response(std::move(answer), req.version(), keep);
                req = {};
                const bool sent = co_await send(*conn, res);
                res = {};
                if (!sent || !keep || !answer_sent(*conn)) {
                    break;
                }
            }
        } catch (const boost::system::system_error&) {
            // The connection broke, or the workers stopped; nothing to tell anyone.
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
                    if (c->phase != Phase::closing) {
                        mark_closing_locked(*c);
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
        if (conn.phase != Phase::closing) {
            --open_connections;
        }
        connections.erase(conn.where);
    }

    asio::awaitable<void> refuse(std::shared_ptr<Connection> conn) {
        auto res = busy_response("The server has too many connections open; try again.");
        co_await send(*conn, res);
        beast::error_code ignored;
        conn->stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        conn->stream.close();
    }

    enum class Admitted {
        yes,      // served
        crowded,  // served in place of one inside its grace, or refused: accepting may pause
        later,    // not yet: the ones that might make room have just come; try again shortly
    };

    // Serves a new connection; at the cap, first closes one to make room (HttpServerOptions).
    // With `later`, the socket stays with the caller.
    Admitted admit(tcp::socket& socket) {
        std::shared_ptr<Connection> room;
        Room stood = Room::none;
        bool full = false;
        {
            std::lock_guard lock(connections_mutex);
            if (stopped) {
                return Admitted::yes;  // closed with the socket
            }
            if (open_connections >= options.max_connections) {
                std::tie(room, stood) = room_locked();
                if (!room && stood == Room::settling) {
                    return Admitted::later;
                }
                full = !room;
            }
        }
        ++accepted;
        // An answer goes out in pieces: each at once, not held back for the client's
        // acknowledgement of the one before.
        boost::system::error_code ec;
        socket.set_option(tcp::no_delay(true), ec);
        socket.set_option(asio::socket_base::send_buffer_size(kSendBuffer), ec);
        const bool came_with_bytes = socket.available(ec) > 0;
        auto conn = std::make_shared<Connection>(std::move(socket));
        conn->came_with_bytes = came_with_bytes;
        if (!full) {
            std::lock_guard lock(connections_mutex);
            conn->lane = workers->lane();
            connections.push_front(conn);
            conn->where = connections.begin();
            ++open_connections;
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
        return full || stood == Room::grace ? Admitted::crowded : Admitted::yes;
    }

    asio::awaitable<bool> pause_accepting(std::chrono::milliseconds how_long) {
        boost::system::error_code ec;
        accept_wait.expires_after(how_long);
        co_await accept_wait.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        co_return !stopped;
    }

    asio::awaitable<void> accept_loop() {
        auto next_wait = kFirstDescriptorWait;
        double crowded_allowance = kCrowdedBurst;
        auto allowance_at = Clock::now();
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
                Admitted admitted = admit(socket);
                while (admitted == Admitted::later) {
                    const bool go_on = co_await pause_accepting(kSettle);
                    if (!go_on) {
                        co_return;
                    }
                    admitted = admit(socket);
                }
                if (admitted == Admitted::crowded) {
                    const auto now = Clock::now();
                    crowded_allowance = std::min(
                        kCrowdedBurst,
                        crowded_allowance +
                            std::chrono::duration<double>(now - allowance_at) / kCrowdedPause);
                    allowance_at = now;
                    if (crowded_allowance >= 1) {
                        crowded_allowance -= 1;
                    } else {
                        const bool go_on = co_await pause_accepting(kCrowdedPause);
                        if (!go_on) {
                            co_return;
                        }
                        allowance_at = Clock::now();  // the pause gives no allowance back
                    }
                }
                continue;
            }
            if (ec == asio::error::operation_aborted || stopped) {
                co_return;
            }
            if (ec == asio::error::no_descriptors ||
                ec == boost::system::errc::too_many_files_open_in_system ||
                ec == asio::error::no_buffer_space || ec == asio::error::no_memory) {
                // No descriptor is left: one that may go makes room, and accepting waits a while
                // (longer each time) instead of trying again at once.
                ++descriptor_waits;
                std::shared_ptr<Connection> room;
                {
                    std::lock_guard lock(connections_mutex);
                    room = room_locked().first;
                }
                if (room) {
                    close_on_its_strand(std::move(room));
                }
                const bool go_on = co_await pause_accepting(next_wait);
                if (!go_on) {
                    co_return;
                }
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
    auto impl = std::make_unique<Impl>(std::move(state), std::move(options));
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
        .threads = impl->options.workers,
        .reserved = impl->options.reserved_workers,
        .fresh_reserved = impl->options.fresh_workers,
        .light_cost = impl->options.short_call,
        .light_hold = impl->options.short_hold,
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
                out.writing_connections += c->phase == Connection::Phase::writing ? 1 : 0;
            }
        }
    }
    out.held_bytes = impl_->held.held();
    out.accepted = impl_->accepted;
    out.closed_for_bodies = impl_->closed_for_bodies;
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
        s.accept_wait.cancel();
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
