// The endpoint listens on loopback, so every program of the user's session can reach it. In each
// case here a good client with the token works beside local attackers, and every one of its
// requests must be answered: attackers without a token that announce bodies, a slow-loris that
// reconnects, clients that never read their answers, clients that open a connection per call,
// calls that wait on a store that stalls, and reads while a long write holds the database.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_host.hpp"
#include "support/raw_http.hpp"
#include "velmora/db/foundation/db.hpp"
#include "velmora/engine/platform/battery.hpp"
#include "velmora/engine/start/open_engine.hpp"
#include "velmora/mcp/server/engine_host.hpp"
#include "velmora/mcp/server/http_endpoint.hpp"
#include "velmora/mcp/server/http_server.hpp"
#include "velmora/stores/http/secret_store.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::mcp {
namespace {

using namespace std::chrono_literals;
using testing::connect_to;
using testing::FakeHost;
using testing::RawHttp;
using testing::request;
using testing::send_all;

const std::string kToken = FakeHost().token;
const std::string kHost = "Host: 127.0.0.1\r\n";
const std::string kPing = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
const std::string kListApps =
    R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"list_apps"}})";
const std::string kSearchApps =
    R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"search_apps","arguments":{"country":"us","text":"sleep"}}})";
const std::string kInitialize =
    R"({"jsonrpc":"2.0","id":4,"method":"initialize","params":{"clientInfo":{"name":"claude-code"}}})";

std::string post(const std::string& body, const std::string& token = kToken,
                 const std::string& more_headers = "") {
    return request("POST", "/mcp", kHost + "Authorization: Bearer " + token + "\r\n" + more_headers,
                   body);
}

// A batch of fifty tool lists: a large answer from a small request.
std::string list_batch() {
    std::string batch = "[";
    for (int i = 0; i < 50; ++i) {
        batch += std::string(i ? "," : "") + R"({"jsonrpc":"2.0","id":)" + std::to_string(i) +
                 R"(,"method":"tools/list"})";
    }
    return batch + "]";
}

// Waits (up to a bound that only keeps a failing test from hanging) until `ready` holds.
bool eventually(const std::function<bool()>& ready) {
    for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(2ms)) {
        if (ready()) {
            return true;
        }
    }
    return false;
}

// Whether the server closed `fd` (or it broke) within `wait`; what came before is read away.
bool closed_within(int fd, std::chrono::milliseconds wait) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) {
        return false;
    }
    char chunk[4096];
    return ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT) <= 0;
}

// Local processes, each on a thread of its own, doing `attack` on a connection and opening a new
// one each time the attack ends (the server closed theirs), until the test ends.
class Attackers {
  public:
    using Attack = std::function<void(int fd, const std::stop_token& stop)>;

    Attackers(int n, std::uint16_t port, Attack attack, int receive_buffer = 0) {
        for (int i = 0; i < n; ++i) {
            threads_.emplace_back([=, this](std::stop_token stop) {
                while (!stop.stop_requested()) {
                    const int fd = connect_to(port, receive_buffer);
                    if (fd < 0) {
                        std::this_thread::sleep_for(10ms);
                        continue;
                    }
                    ++connections_;
                    attack(fd, stop);
                    ::close(fd);
                }
            });
        }
    }
    // The connections opened so far.
    int connections() const { return connections_; }

  private:
    std::atomic<int> connections_{0};
    std::vector<std::jthread> threads_;
};

// Holds the connection until the server closes it or the test ends.
void hold_until_closed(int fd, const std::stop_token& stop) {
    while (!stop.stop_requested() && !closed_within(fd, 50ms)) {
    }
}

// The store as search_apps reaches it (the engine operation `find`): each search answers after
// `stall`, or, once stalled for good, only when the test ends.
struct StalledStore {
    std::mutex mutex;
    std::condition_variable changed;
    std::chrono::milliseconds stall{0};
    bool forever = false;
    bool released = false;
    int waiting = 0;

    void search() {
        std::unique_lock lock(mutex);
        ++waiting;
        changed.notify_all();
        if (forever) {
            changed.wait(lock, [&] { return released; });
        } else {
            changed.wait_for(lock, stall, [&] { return released; });
        }
        --waiting;
        changed.notify_all();
    }
    void stall_for_good() {
        std::lock_guard lock(mutex);
        forever = true;
    }
    bool wait_for_waiting(int n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 30s, [&] { return waiting >= n; });
    }
    void release() {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
};

class HostileClientsTest : public ::testing::Test {
  protected:
    void open(HttpServerOptions options) {
        host = std::make_shared<FakeHost>();
        host->answer("library", nlohmann::json{{"products", nlohmann::json::array()}});
        host->answer("find", nlohmann::json::array());
        host->before_call = [this](std::string_view op) {
            if (op == "find") {
                store.search();
            }
        };
        auto opened =
            McpHttpServer::open(0, McpState{host, std::make_shared<SessionList>()}, options);
        ASSERT_TRUE(opened);
        server = std::move(*opened);
    }
    void TearDown() override {
        store.release();
        server.reset();
    }

    // The good client's calls on its kept connection, `n` of each: every one answered 200.
    void good_calls_answered(RawHttp& good, int n) {
        for (int i = 0; i < n; ++i) {
            for (const auto* body : {&kPing, &kListApps}) {
                const auto answer = good.exchange(post(*body));
                ASSERT_EQ(answer.status, 200)
                    << "call " << i << (answer.timed_out ? ", no answer" : "")
                    << (answer.closed ? ", closed" : "");
            }
        }
    }
    // The same with a new connection for each call, as some clients make them.
    void good_calls_each_on_a_new_connection(int n, const std::string& more_headers = "") {
        for (int i = 0; i < n; ++i) {
            for (const auto* body : {&kPing, &kListApps}) {
                RawHttp good(server->port());
                good.wait = 10s;
                const auto answer = good.exchange(post(*body, kToken, more_headers));
                ASSERT_EQ(answer.status, 200)
                    << "call " << i << (answer.timed_out ? ", no answer" : "")
                    << (answer.closed ? ", closed" : "");
            }
        }
    }

    StalledStore store;
    std::shared_ptr<FakeHost> host;
    std::unique_ptr<McpHttpServer> server;
};

// Connections without a token that announce the largest body and send none of it (or a chunked
// one) are charged nothing: a body the checks will refuse is never kept, and one that is kept is
// charged as it arrives, not as announced.
TEST_F(HostileClientsTest, AnnouncedBodiesWithoutATokenHoldNothing) {
    open({});
    RawHttp good(server->port());
    good.wait = 10s;
    const std::string announced = "POST /mcp HTTP/1.1\r\n" + kHost +
                                  "Content-Length: " + std::to_string(kMaxBodyBytes) + "\r\n\r\n";
    const std::string chunked =
        "POST /mcp HTTP/1.1\r\n" + kHost + "Transfer-Encoding: chunked\r\n\r\n";
    const std::string with_token = "POST /mcp HTTP/1.1\r\n" + kHost + "Authorization: Bearer " +
                                   kToken + "\r\nContent-Length: " + std::to_string(kMaxBodyBytes) +
                                   "\r\n\r\n";
    const auto announce = [](const std::string& head) {
        return [head](int fd, const std::stop_token& stop) {
            if (send_all(fd, head)) {
                hold_until_closed(fd, stop);
            }
        };
    };
    Attackers without_token(40, server->port(), announce(announced));
    Attackers chunks(20, server->port(), announce(chunked));
    Attackers announcing(20, server->port(), announce(with_token));
    ASSERT_TRUE(eventually([&] {
        return without_token.connections() + chunks.connections() + announcing.connections() >= 80;
    }));
    std::this_thread::sleep_for(300ms);  // their headers read
    good_calls_answered(good, 50);
    good_calls_each_on_a_new_connection(10);
    EXPECT_EQ(server->stats().held_bytes, 0u);
    EXPECT_EQ(server->stats().refused, 0u);
}

// Clients that send a request's start and then a byte of its header now and then, and come back
// as soon as they are closed, outnumber the connections the server serves: the slow ones are
// closed to make room, never the good client's, kept or new.
TEST_F(HostileClientsTest, AReconnectingSlowLorisClosesOnlyItself) {
    open({.max_connections = 32, .grace = 300ms});
    Attackers loris(60, server->port(), [](int fd, const std::stop_token& stop) {
        if (!send_all(fd, "POST /mcp HTTP/1.1\r\nX")) {
            return;
        }
        while (!stop.stop_requested() && !closed_within(fd, 100ms)) {
            if (!send_all(fd, "x")) {
                return;
            }
        }
    });
    ASSERT_TRUE(eventually([&] { return server->stats().closed_to_make_room > 60; }));
    RawHttp good(server->port());
    good.wait = 10s;
    good_calls_answered(good, 100);
    good_calls_each_on_a_new_connection(20);
    EXPECT_EQ(server->stats().refused, 0u);
}

// Clients with the token that ask for large answers and never read them: an answer the client
// stops taking gives its room back, so a new connection of the good client takes its place; the
// lists are built on the workers, and the pings answered beside them.
TEST_F(HostileClientsTest, ClientsThatNeverReadTheirAnswersGiveTheirRoomBack) {
    open({.write_stall = 30s, .max_connections = 16, .grace = 300ms});
    std::string pipelined;
    for (int i = 0; i < 8; ++i) {
        pipelined += post(list_batch());
    }
    Attackers unread(
        24, server->port(),
        [&](int fd, const std::stop_token& stop) {
            if (send_all(fd, pipelined)) {
                // Never reads: held until the test ends.
                while (!stop.stop_requested()) {
                    std::this_thread::sleep_for(20ms);
                }
            }
        },
        4096);
    ASSERT_TRUE(eventually([&] { return server->stats().writing_connections >= 14; }));
    RawHttp good(server->port());
    good.wait = 10s;
    good_calls_answered(good, 20);
    good_calls_each_on_a_new_connection(20);
    EXPECT_GE(server->stats().closed_to_make_room, 1u);
}

// Searches that wait for a store that stalls hold their workers as long as ones that compute,
// so they take no more than the workers long calls may hold: a good client's short call finds a
// worker, on its kept connection or on a new one per call.
TEST_F(HostileClientsTest, CallsThatWaitOnAStalledStoreLeaveAWorkerForShortCalls) {
    open({});
    RawHttp good(server->port());
    good.wait = 10s;
    ASSERT_EQ(good.exchange(post(kListApps)).status, 200);
    // Each searcher's first search takes 300 ms; then the store stalls for good.
    store.stall = 300ms;
    std::vector<std::unique_ptr<RawHttp>> searchers;
    for (int i = 0; i < 10; ++i) {
        searchers.push_back(std::make_unique<RawHttp>(server->port()));
        searchers.back()->send(post(kSearchApps));
    }
    for (auto& searcher : searchers) {
        ASSERT_EQ(searcher->read().status, 200);
    }
    store.stall_for_good();
    for (auto& searcher : searchers) {
        searcher->send(post(kSearchApps));
    }
    ASSERT_TRUE(store.wait_for_waiting(6));
    good_calls_answered(good, 20);
    good_calls_each_on_a_new_connection(10);
}

// A client that opens a connection per call is a new lane each time: while long calls hold every
// worker they may, its call still reaches a reserved one; and once other new connections hold
// the share of those that new lanes may take, a call that names the client's session runs in the
// session's lane, known to be short.
TEST_F(HostileClientsTest, AClientWithAConnectionPerCallIsAnsweredBesideLongCalls) {
    open({});
    std::string session;
    {
        RawHttp first(server->port());
        const auto initialized = first.exchange(post(kInitialize));
        ASSERT_EQ(initialized.status, 200);
        session = initialized.header("mcp-session-id");
        ASSERT_EQ(session.size(), 32u);
    }
    const std::string named = "mcp-session-id: " + session + "\r\n";
    good_calls_each_on_a_new_connection(3, named);

    // Six kept connections whose searches are known to take long hold the workers long calls
    // may hold.
    store.stall = 300ms;
    std::vector<std::unique_ptr<RawHttp>> searchers;
    for (int i = 0; i < 6; ++i) {
        searchers.push_back(std::make_unique<RawHttp>(server->port()));
        ASSERT_EQ(searchers.back()->exchange(post(kSearchApps)).status, 200);
    }
    store.stall_for_good();
    for (auto& searcher : searchers) {
        searcher->send(post(kSearchApps));
    }
    ASSERT_TRUE(store.wait_for_waiting(6));
    good_calls_each_on_a_new_connection(10);

    // New connections whose searches stall take the reserved worker new lanes may have.
    std::vector<std::unique_ptr<RawHttp>> newcomers;
    for (int i = 0; i < 3; ++i) {
        newcomers.push_back(std::make_unique<RawHttp>(server->port()));
        newcomers.back()->send(post(kSearchApps));
    }
    ASSERT_TRUE(store.wait_for_waiting(7));
    good_calls_each_on_a_new_connection(10, named);
}

// A long write (an import, an undo) holds the database's writer: the activity note of a tool
// call is not written on the call's way, so the reads of the AI tools are answered meanwhile.
TEST(HostileClientsOnTheEngine, ReadsAreAnsweredWhileALongWriteHoldsTheDatabase) {
    velmora::testing::TempDir dir;
    engine::EngineEnvironment env;
    env.secrets = std::make_shared<stores::MemorySecretStore>();
    env.battery = std::make_shared<engine::FixedBattery>(false);
    env.service_url = "https://service.invalid";
    auto opened = engine::open_engine(dir.path() / "data", nullptr, nullptr, nullptr, env);
    ASSERT_TRUE(opened);
    auto engine = *opened;
    auto server = McpHttpServer::open(0, McpState{engine_tool_host(engine)}, {});
    ASSERT_TRUE(server);
    const std::string token = engine->ai_token;
    const std::string check_status =
        R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"check_status"}})";

    std::promise<void> holding;
    std::promise<void> release;
    std::thread long_write([db = engine->db, &holding, released = release.get_future()] {
        (void)db::write_transaction(*db, [&](db::WriteTx&) -> db::DbResult<void> {
            holding.set_value();
            released.wait();
            return {};
        });
    });
    holding.get_future().wait();
    RawHttp good((*server)->port());
    good.wait = 10s;
    for (const auto* body : {&kInitialize, &kListApps, &check_status, &kListApps}) {
        const auto answer = good.exchange(post(*body, token));
        EXPECT_EQ(answer.status, 200) << *body << (answer.timed_out ? ": no answer" : "");
        if (answer.status != 200) {
            break;
        }
    }
    release.set_value();
    long_write.join();
    (*server)->stop();
}

}  // namespace
}  // namespace velmora::mcp
