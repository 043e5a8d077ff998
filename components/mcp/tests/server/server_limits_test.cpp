// The server under many clients: the workers shared between connections, the cap on connections,
// idle connections, descriptors running out and the bodies held before the checks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "support/fake_host.hpp"
#include "support/raw_http.hpp"
#include "velmora/mcp/server/http_endpoint.hpp"
#include "velmora/mcp/server/http_server.hpp"

namespace velmora::mcp {
namespace {

using namespace std::chrono_literals;
using testing::FakeHost;
using testing::RawHttp;
using testing::request;

const std::string kAuth = "Authorization: Bearer secret-token-0123456789\r\n";
const std::string kHost = "Host: 127.0.0.1\r\n";
const std::string kPing = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";

std::string list_apps(int id) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
           R"(,"method":"tools/call","params":{"name":"list_apps"}})";
}

std::string post(const std::string& body, const std::string& client = "") {
    return request("POST", "/mcp",
                   kHost + kAuth + (client.empty() ? "" : "x-client: " + client + "\r\n"), body);
}

// Holds the engine calls a test chooses until it lets them go.
struct CallGate {
    std::mutex mutex;
    std::condition_variable changed;
    int to_hold = 0;  // the next calls held
    int held = 0;
    bool open = false;

    void arrive() {
        std::unique_lock lock(mutex);
        if (to_hold == 0) {
            return;
        }
        --to_hold;
        ++held;
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
    }
    void hold_next(int n) {
        std::lock_guard lock(mutex);
        to_hold = n;
    }
    bool wait_held(int n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 30s, [&] { return held >= n; });
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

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

class ServerLimitsTest : public ::testing::Test {
  protected:
    void open(HttpServerOptions options) {
        host = std::make_shared<FakeHost>();
        host->answer("library", nlohmann::json{{"products", nlohmann::json::array()}});
        host->before_call = [this](std::string_view) { gate.arrive(); };
        auto opened =
            McpHttpServer::open(0, McpState{host, std::make_shared<SessionList>()}, options);
        ASSERT_TRUE(opened);
        server = std::move(*opened);
    }
    void TearDown() override {
        gate.release();
        server.reset();
    }

    // The clients whose tool calls were noted, in the order the calls ran.
    std::vector<std::string> callers() {
        std::lock_guard lock(host->mutex);
        std::vector<std::string> out;
        for (const auto& [client, text] : host->seen) {
            out.push_back(client);
        }
        return out;
    }

    CallGate gate;
    std::shared_ptr<FakeHost> host;
    std::unique_ptr<McpHttpServer> server;
};

TEST_F(ServerLimitsTest, ABatchGivesWayBetweenItsCallsAndKeepsItsOwnOrder) {
    open({.workers = 1, .reserved_workers = 0});
    RawHttp first(server->port());
    RawHttp second(server->port());
    gate.hold_next(1);
    // A batch that mixes calls with messages that need no engine.
    first.send(post("[" + list_apps(1) + "," + kPing + "," + R"({"jsonrpc":"2.0","method":"n"})" +
                        "," + list_apps(2) + "," + list_apps(3) + "]",
                    "first"));
    ASSERT_TRUE(gate.wait_held(1));
    second.send(post(list_apps(9), "second"));
    ASSERT_TRUE(eventually([&] { return server->stats().waiting_calls == 1; }));
    gate.release();

    auto batch = first.read();
    auto single = second.read();
    ASSERT_EQ(batch.status, 200);
    ASSERT_EQ(single.status, 200);
    std::vector<int> ids;
    for (const auto& answer : nlohmann::json::parse(batch.body)) {
        ids.push_back(answer["id"].get<int>());
    }
    EXPECT_EQ(ids, (std::vector<int>{1, 1, 2, 3}));
    EXPECT_EQ(callers(), (std::vector<std::string>{"first", "second", "first", "first"}));
}

TEST_F(ServerLimitsTest, StoppingWaitsForTheRunningCallAndEndsTheWaitingOnes) {
    open({.workers = 1, .reserved_workers = 0});
    RawHttp running(server->port());
    RawHttp waiting(server->port());
    RawHttp idle(server->port());
    gate.hold_next(1);
    running.send(post("[" + list_apps(1) + "," + list_apps(2) + "]"));
    ASSERT_TRUE(gate.wait_held(1));
    waiting.send(post(list_apps(3)));
    ASSERT_TRUE(eventually([&] { return server->stats().waiting_calls == 1; }));
    auto stopping = std::async(std::launch::async, [&] { server->stop(); });
    ASSERT_TRUE(eventually([&] { return server->stats().stopping; }));
    gate.release();
    ASSERT_EQ(stopping.wait_for(30s), std::future_status::ready);
    // The waiting call never ran, nor did the rest of the batch.
    EXPECT_EQ(callers().size(), 1u);
    for (auto* client : {&running, &waiting, &idle}) {
        EXPECT_TRUE(client->closed_by_server());
    }
}

TEST_F(ServerLimitsTest, AShortCallAndAPingAreAnsweredWhileLongCallsHoldTheWorkers) {
    // Real calls here take far less than the short-call bound, so only the held ones are long.
    open({.workers = 2, .reserved_workers = 1, .short_call = 10s});
    RawHttp light(server->port());
    ASSERT_EQ(light.exchange(post(list_apps(1), "light")).status, 200);

    RawHttp one(server->port());
    RawHttp two(server->port());
    gate.hold_next(1);
    one.send(post(list_apps(2), "one"));
    ASSERT_TRUE(gate.wait_held(1));
    // The second long caller waits: the thread left is kept for calls known to be short.
    two.send(post(list_apps(3), "two"));
    ASSERT_TRUE(eventually([&] { return server->stats().waiting_calls == 1; }));

    auto answered = light.exchange(post(list_apps(4), "light"));
    EXPECT_EQ(answered.status, 200);
    EXPECT_FALSE(answered.timed_out);
    RawHttp pinger(server->port());
    EXPECT_EQ(pinger.exchange(post(kPing)).status, 200);

    gate.release();
    EXPECT_EQ(one.read().status, 200);
    EXPECT_EQ(two.read().status, 200);
    EXPECT_EQ(callers(), (std::vector<std::string>{"light", "one", "light", "two"}));
}

TEST_F(ServerLimitsTest, PastTheCapTheLongestIdleConnectionMakesRoomElseTheNewOneIsRefused) {
    open({.workers = 4, .reserved_workers = 0, .max_connections = 3});
    std::vector<std::unique_ptr<RawHttp>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<RawHttp>(server->port()));
        ASSERT_EQ(clients.back()->exchange(post(kPing)).status, 200);
    }
    // A client may read its answer before the server has seen the answer out and taken the
    // connection for idle.
    ASSERT_TRUE(eventually([&] { return server->stats().idle_connections == 3; }));
    // The first, idle longest, is closed for the fourth; the others stay.
    RawHttp fourth(server->port());
    EXPECT_EQ(fourth.exchange(post(kPing)).status, 200);
    EXPECT_TRUE(clients[0]->closed_by_server());
    EXPECT_EQ(clients[1]->exchange(post(kPing)).status, 200);
    EXPECT_EQ(server->stats().closed_to_make_room, 1u);
    ASSERT_TRUE(eventually([&] { return server->stats().connections == 3; }));

    // A connection sending its request slowly goes before one being answered.
    clients[1]->send("POST /mcp HTTP/1.1\r\n");
    gate.hold_next(2);
    clients[2]->send(post(list_apps(1)));
    fourth.send(post(list_apps(2)));
    ASSERT_TRUE(gate.wait_held(2));
    ASSERT_TRUE(eventually([&] { return server->stats().reading_connections == 1; }));
    RawHttp fifth(server->port());
    EXPECT_TRUE(clients[1]->closed_by_server());
    EXPECT_EQ(fifth.exchange(post(kPing)).status, 200);

    // With every connection being answered, a new one is refused.
    gate.hold_next(1);
    fifth.send(post(list_apps(3)));
    ASSERT_TRUE(gate.wait_held(3));
    RawHttp sixth(server->port());
    auto refused = sixth.read();
    EXPECT_EQ(refused.status, 503);
    EXPECT_TRUE(sixth.closed_by_server());
    EXPECT_EQ(server->stats().refused, 1u);

    gate.release();
    EXPECT_EQ(clients[2]->read().status, 200);
    EXPECT_EQ(fourth.read().status, 200);
    EXPECT_EQ(fifth.read().status, 200);
}

TEST_F(ServerLimitsTest, AnIdleConnectionIsClosedAfterItsTimeButNotWhileItSendsARequest) {
    open({.read_timeout = 120s, .idle_timeout = 200ms});
    RawHttp idle(server->port());
    ASSERT_EQ(idle.exchange(post(kPing)).status, 200);
    idle.wait = 20s;
    EXPECT_TRUE(idle.closed_by_server());

    // A request sent in pieces, each within the idle time but longer in all, is answered.
    RawHttp slow(server->port());
    const std::string whole = post(kPing);
    for (std::size_t at = 0; at < whole.size(); at += 8) {
        slow.send(whole.substr(at, 8));
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(slow.read().status, 200);
    ASSERT_TRUE(eventually([&] { return server->stats().connections == 0; }));
}

TEST_F(ServerLimitsTest, BodiesHeldBeforeTheChecksAreBoundForAllConnectionsTogether) {
    open({.max_held_bytes = 3 * 1024 * 1024});
    const std::string big(kMaxBodyBytes, ' ');
    const auto header_of = [](std::size_t length) {
        return "POST /mcp HTTP/1.1\r\n" + kHost + kAuth +
               "Content-Length: " + std::to_string(length) + "\r\n\r\n";
    };
    // One body of 2 MiB is held, a third of it sent.
    auto holder = std::make_unique<RawHttp>(server->port());
    holder->send(header_of(big.size()) + big.substr(0, big.size() / 3));
    ASSERT_TRUE(eventually([&] { return server->stats().held_bytes == big.size(); }));
    // A second one does not fit beside it: refused as soon as its length is known.
    RawHttp refused(server->port());
    auto answer = refused.exchange(header_of(big.size()));
    EXPECT_EQ(answer.status, 503);
    EXPECT_EQ(answer.header("retry-after"), "1");
    // Small ones still do.
    RawHttp small(server->port());
    EXPECT_EQ(small.exchange(post(kPing)).status, 200);
    // Once the first is gone, a whole one is read and answered.
    holder.reset();
    ASSERT_TRUE(eventually([&] { return server->stats().held_bytes == 0; }));
    std::string body = big;
    body.replace(0, kPing.size(), kPing);
    RawHttp whole(server->port());
    EXPECT_EQ(whole.exchange(header_of(body.size()) + body).status, 200);
    EXPECT_EQ(server->stats().held_bytes, 0u);
}

TEST_F(ServerLimitsTest, WithoutDescriptorsAcceptingWaitsAndAnIdleConnectionMakesRoom) {
    // The process has room for one connection: accepting another fails as it would with no
    // descriptor left, until the test gives one more.
    std::atomic<std::size_t> room{1};
    HttpServerOptions options;
    options.accept_check = [&]() -> std::error_code {
        if (server && server->stats().connections >= room) {
            return std::error_code(EMFILE, std::system_category());
        }
        return {};
    };
    open(options);

    RawHttp kept(server->port());
    ASSERT_EQ(kept.exchange(post(kPing)).status, 200);
    // The next one finds none: the idle connection is closed to make room for it.
    RawHttp newcomer(server->port());
    EXPECT_EQ(newcomer.exchange(post(kPing)).status, 200);
    EXPECT_TRUE(kept.closed_by_server());
    const auto waits = server->stats().descriptor_waits;
    EXPECT_GE(waits, 1u);
    EXPECT_EQ(server->stats().closed_to_make_room, 1u);

    // The newcomer is being answered: nothing can make room, and accepting waits, longer each
    // time, instead of trying again at once.
    gate.hold_next(1);
    newcomer.send(post(list_apps(1)));
    ASSERT_TRUE(gate.wait_held(1));
    RawHttp waiting(server->port());
    std::this_thread::sleep_for(500ms);
    EXPECT_GE(server->stats().descriptor_waits, waits + 1);
    EXPECT_LE(server->stats().descriptor_waits, waits + 10);
    EXPECT_EQ(server->stats().closed_to_make_room, 1u);
    // With a descriptor free again, the waiting connection is served.
    room = 2;
    EXPECT_EQ(waiting.exchange(post(kPing)).status, 200);
    gate.release();
    EXPECT_EQ(newcomer.read().status, 200);
}

}  // namespace
}  // namespace velmora::mcp
