// The server under many clients: the workers shared between connections, the cap on connections,
// idle connections, descriptors running out and the bodies held before the checks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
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

// Past the cap a new connection takes the place of one that may go, in this order: one that has
// been slow past its grace (here a request whose header is not whole), then a kept one that has
// waited for its next request past its grace, then, when every other one is inside its grace,
// one that has sent nothing before a kept one just answered. Each one chosen is closed at once
// (each waits 2 s for it, far less than the server's own time-outs). When every one is being
// answered, the new one is refused.
TEST_F(ServerLimitsTest, PastTheCapTheSlowGoFirstThenTheIdleThenTheOneThatSentNothing) {
    open({.workers = 4, .reserved_workers = 0, .max_connections = 3, .grace = 1s});
    RawHttp kept(server->port());
    ASSERT_EQ(kept.exchange(post(kPing)).status, 200);
    RawHttp slow(server->port());
    slow.send("POST /mcp HTTP/1.1\r\n");
    ASSERT_TRUE(eventually([&] { return server->stats().reading_connections == 1; }));
    std::this_thread::sleep_for(1200ms);  // both past their grace
    RawHttp fresh(server->port());        // inside its grace, sends nothing yet
    ASSERT_TRUE(eventually([&] { return server->stats().connections == 3; }));
    // Long enough for the server to have looked at it, far inside its grace.
    std::this_thread::sleep_for(100ms);

    // The slow one goes first, not the one inside its grace nor the kept one.
    RawHttp fourth(server->port());
    slow.wait = 2s;
    EXPECT_TRUE(slow.closed_by_server());
    ASSERT_TRUE(eventually([&] { return server->stats().connections == 3; }));
    // Then the kept one past its grace.
    RawHttp fifth(server->port());
    kept.wait = 2s;
    EXPECT_TRUE(kept.closed_by_server());
    ASSERT_TRUE(eventually([&] { return server->stats().connections == 3; }));
    // All inside their grace now: one that has sent nothing goes before one just answered.
    ASSERT_EQ(fifth.exchange(post(kPing)).status, 200);
    ASSERT_TRUE(eventually([&] { return server->stats().idle_connections == 3; }));
    RawHttp sixth(server->port());
    fresh.wait = 2s;
    EXPECT_TRUE(fresh.closed_by_server());
    EXPECT_EQ(fifth.exchange(post(kPing)).status, 200);
    EXPECT_EQ(server->stats().closed_to_make_room, 3u);

    // With every connection being answered, a new one is refused.
    gate.hold_next(3);
    for (auto* client : {&fourth, &fifth, &sixth}) {
        client->send(post(list_apps(1)));
    }
    ASSERT_TRUE(gate.wait_held(3));
    RawHttp seventh(server->port());
    auto refused = seventh.read();
    EXPECT_EQ(refused.status, 503);
    EXPECT_TRUE(seventh.closed_by_server());
    EXPECT_EQ(server->stats().refused, 1u);
    gate.release();
    for (auto* client : {&fourth, &fifth, &sixth}) {
        EXPECT_EQ(client->read().status, 200);
    }
}

// A connection blocked in writing an answer its client does not take counts as slow once its
// grace has passed, and makes room; past the write stall it is closed anyway. A client that
// reads slowly but steadily gets a large answer whole.
TEST_F(ServerLimitsTest, AnAnswerNotTakenGivesItsRoomBackButASlowSteadyReaderGetsItWhole) {
    open({.write_stall = 1500ms, .max_connections = 2, .grace = 300ms});
    std::string batch = "[";
    for (int i = 0; i < 50; ++i) {
        batch += std::string(i ? "," : "") + R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";
    }
    batch += "]";
    std::string pipelined;
    for (int i = 0; i < 16; ++i) {
        pipelined += post(batch);
    }
    // Stuck once the buffers between it and its client are full: writing, and nothing more of
    // it on the workers, for longer than its grace.
    const auto stuck_writing = [&] {
        const auto stats = server->stats();
        return stats.writing_connections == 1 && stats.running_calls == 0 &&
               stats.waiting_calls == 0;
    };
    {
        RawHttp stuck(server->port(), 4096);
        stuck.send(pipelined);
        ASSERT_TRUE(eventually([&] {
            if (!stuck_writing()) {
                return false;
            }
            std::this_thread::sleep_for(400ms);
            return stuck_writing();
        }));
        // A client reading a few kilobytes at a time, both answers taking longer than the stall.
        RawHttp steady(server->port(), 4096);
        steady.chunk = 8192;
        steady.pause = 5ms;
        steady.send(post(batch) + post(batch));
        std::thread reader([&] {
            for (int i = 0; i < 2; ++i) {
                auto answer = steady.read();
                ASSERT_EQ(answer.status, 200);
                EXPECT_EQ(nlohmann::json::parse(answer.body).size(), 50u);
            }
        });
        std::this_thread::sleep_for(200ms);
        // At the cap, the stuck one makes room for a new one, not the steady one.
        RawHttp newcomer(server->port());
        EXPECT_EQ(newcomer.exchange(post(kPing)).status, 200);
        EXPECT_EQ(server->stats().closed_to_make_room, 1u);
        reader.join();
    }
    ASSERT_TRUE(eventually([&] { return server->stats().connections == 0; }));
    // Alone, a stuck one is closed after the write stall.
    RawHttp alone(server->port(), 4096);
    alone.send(pipelined);
    ASSERT_TRUE(eventually([&] { return server->stats().writing_connections >= 1; }));
    ASSERT_TRUE(eventually([&] { return server->stats().writing_connections == 0; }));
    EXPECT_EQ(server->stats().closed_to_make_room, 1u);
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

// Bodies are charged as their bytes arrive, whatever their header announced, and held by all
// connections together within a bound: past seven eighths of it the slowest holder of a large
// body is closed, not the newcomer, and the last eighth is kept for small bodies. Nothing is
// refused.
TEST_F(ServerLimitsTest, BodiesAreChargedAsTheyArriveAndTheSlowestHolderMakesRoom) {
    open({.max_held_bytes = 3 * 1024 * 1024});
    std::string big(kMaxBodyBytes, ' ');
    big.replace(0, kPing.size(), kPing);
    const auto header_of = [](std::size_t length) {
        return "POST /mcp HTTP/1.1\r\n" + kHost + kAuth +
               "Content-Length: " + std::to_string(length) + "\r\n\r\n";
    };
    // Two large bodies, each 1.25 MiB of its 2 MiB sent, then nothing more.
    const std::size_t part = 1280 * 1024;
    auto first = std::make_unique<RawHttp>(server->port());
    first->send(header_of(big.size()) + big.substr(0, part));
    ASSERT_TRUE(eventually([&] { return server->stats().held_bytes == part; }));
    std::this_thread::sleep_for(100ms);
    RawHttp second(server->port());
    second.send(header_of(big.size()) + big.substr(0, part));
    ASSERT_TRUE(eventually([&] { return server->stats().held_bytes == 2 * part; }));
    std::this_thread::sleep_for(100ms);
    // A whole small one still fits, in the part kept for small bodies.
    std::string small(60 * 1024, ' ');
    small.replace(0, kPing.size(), kPing);
    RawHttp little(server->port());
    EXPECT_EQ(little.exchange(header_of(small.size()) + small).status, 200);
    EXPECT_EQ(server->stats().closed_for_bodies, 0u);
    // A whole large one that does not fit beside them closes the slowest of them, the first.
    std::string body(1024 * 1024, ' ');
    body.replace(0, kPing.size(), kPing);
    RawHttp whole(server->port());
    EXPECT_EQ(whole.exchange(header_of(body.size()) + body).status, 200);
    first->wait = 2s;
    EXPECT_TRUE(first->closed_by_server());
    EXPECT_EQ(server->stats().closed_for_bodies, 1u);
    EXPECT_EQ(server->stats().refused, 0u);
    EXPECT_EQ(server->stats().held_bytes, part);
    // The second is still read, and answered once whole.
    second.send(big.substr(part));
    EXPECT_EQ(second.read().status, 200);
    first.reset();
    ASSERT_TRUE(eventually([&] { return server->stats().held_bytes == 0; }));
}

// A request the checks of its header refuse (no token, a foreign host, a path that is not the
// endpoint's) has its body read and dropped, never held, and is refused only once the body is
// read: a body too large still answers 413, and a readable one the refusal.
TEST_F(ServerLimitsTest, ABodyTheHeaderChecksRefuseIsReadWithoutBeingHeld) {
    open({});
    const std::string big(kMaxBodyBytes, ' ');
    for (const std::string& headers : {kHost, std::string("Host: evil.example\r\n") + kAuth}) {
        RawHttp client(server->port());
        client.send("POST /mcp HTTP/1.1\r\n" + headers + "Content-Length: " +
                    std::to_string(big.size()) + "\r\n\r\n" + big.substr(0, big.size() / 2));
        ASSERT_TRUE(eventually([&] { return server->stats().reading_connections == 1; }));
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(server->stats().held_bytes, 0u);
        client.send(big.substr(big.size() / 2));
        const auto answer = client.read();
        EXPECT_EQ(answer.status, headers == kHost ? 401 : 403);
        ASSERT_TRUE(eventually([&] { return server->stats().reading_connections == 0; }));
    }
    RawHttp chunked(server->port());
    chunked.send("POST /mcp HTTP/1.1\r\n" + kHost + "Transfer-Encoding: chunked\r\n\r\n" +
                 "200001\r\n" + big + " \r\n0\r\n\r\n");
    EXPECT_EQ(chunked.read().status, 413);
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
