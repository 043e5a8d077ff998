// The AI connection's speed: ping round trips over kept connections, `tools/call list_apps` on a
// library of 50 products with 5,000 tracked keywords (goal: p99 under 20 ms with 8 clients),
// `tools/list`, and what the stdio bridge adds per line against direct HTTP.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>
#include <vector>

#include "support/bench_engine.hpp"
#include "velmora/api/dispatch/dispatch.hpp"
#include "velmora/core/store.hpp"
#include "velmora/db/keywords/tracked.hpp"
#include "velmora/mcp/bridge/stdio_bridge.hpp"
#include "velmora/mcp/server/engine_host.hpp"
#include "velmora/mcp/server/http_server.hpp"
#include "velmora/mcp/server/supervisor.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace {

using namespace velmora;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// One engine with 50 products and 5,000 tracked keywords, and its MCP server, for all benchmarks.
struct Setup {
    velmora::testing::TempDir dir;
    std::shared_ptr<engine::Engine> engine = bench::open_bench_engine(dir / "data");
    std::unique_ptr<mcp::McpHttpServer> server;

    Setup() {
        if (!engine)
            std::abort();
        for (int p = 0; p < 50; ++p) {
            auto product = api::dispatch_call(engine, "product.add",
                                              {{"name", "App " + std::to_string(p)},
                                               {"kind", "unreleased"},
                                               {"countries", {"us"}}});
            std::vector<std::string> texts;
            for (int k = 0; k < 100; ++k)
                texts.push_back("keyword " + std::to_string(p) + " " + std::to_string(k));
            std::vector<core::CountryCode> countries{"us"};
            (void)db::track_keywords(*engine->db, (*product)["id"].get<std::int64_t>(), texts,
                                     countries, core::Platform::iphone, "you");
        }
        auto opened = mcp::McpHttpServer::open(0, mcp::McpState{mcp::engine_tool_host(engine)}, {});
        server = std::move(*opened);
    }
    ~Setup() {
        server.reset();
        engine.reset();
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

// A kept HTTP/1.1 connection that posts JSON-RPC bodies.
class Connection {
  public:
    explicit Connection(std::uint16_t port) : socket_(io_) {
        socket_.connect({asio::ip::make_address_v4("127.0.0.1"), port});
        socket_.set_option(tcp::no_delay(true));
    }
    void post(const std::string& body, const std::string& token) {
        std::string request =
            "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
            "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\n\r\n" + body;
        asio::write(socket_, asio::buffer(request));
        asio::read_until(socket_, buffer_, "\r\n\r\n");
        std::istream in(&buffer_);
        std::string line;
        std::size_t length = 0;
        while (std::getline(in, line) && line != "\r") {
            if (line.rfind("Content-Length:", 0) == 0 || line.rfind("content-length:", 0) == 0)
                length = std::stoul(line.substr(15));
        }
        if (buffer_.size() < length)
            asio::read(socket_, buffer_, asio::transfer_exactly(length - buffer_.size()));
        buffer_.consume(length);
    }

  private:
    asio::io_context io_;
    tcp::socket socket_;
    asio::streambuf buffer_;
};

const std::string kPing = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
const std::string kListApps =
    R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"list_apps"}})";
const std::string kToolsList = R"({"jsonrpc":"2.0","id":3,"method":"tools/list"})";

// The 99th percentile of sorted `times`.
double p99(const std::vector<double>& times) {
    return times[std::min(times.size() - 1, times.size() * 99 / 100)];
}

// Each benchmark thread is one client on its own connection. With `floor`, each first posts it
// 200 times untimed by the benchmark, and its p99 is left as "floor_p99_ms" beside the body's.
void run_requests(benchmark::State& state, const std::string& body,
                  const std::string* floor = nullptr) {
    auto& s = setup();
    Connection connection(s.server->port());
    const auto timed = [&](const std::string& message) {
        auto start = std::chrono::steady_clock::now();
        connection.post(message, s.engine->ai_token);
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count();
    };
    std::vector<double> floor_times;
    if (floor) {
        for (int i = 0; i < 200; ++i)
            floor_times.push_back(timed(*floor));
        std::sort(floor_times.begin(), floor_times.end());
    }
    std::vector<double> times;
    for (auto _ : state)
        times.push_back(timed(body));
    std::sort(times.begin(), times.end());
    if (!times.empty()) {
        state.counters["p50_ms"] =
            benchmark::Counter(times[times.size() / 2], benchmark::Counter::kAvgThreads);
        state.counters["p99_ms"] = benchmark::Counter(p99(times), benchmark::Counter::kAvgThreads);
        if (!floor_times.empty()) {
            state.counters["floor_p99_ms"] =
                benchmark::Counter(p99(floor_times), benchmark::Counter::kAvgThreads);
            state.counters["p99_vs_floor"] = benchmark::Counter(
                p99(times) / std::max(p99(floor_times), 1e-6), benchmark::Counter::kAvgThreads);
        }
    }
    state.counters["requests_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_PingKeepAlive(benchmark::State& state) {
    run_requests(state, kPing);
}
BENCHMARK(BM_PingKeepAlive)->Threads(1)->Threads(16)->UseRealTime();

// Beside the floor of a ping from the same clients: the server's own round trip.
void BM_ListAppsCall(benchmark::State& state) {
    run_requests(state, kListApps, &kPing);
    state.SetLabel("goal: p99 under 20 ms with 8 clients");
}
BENCHMARK(BM_ListAppsCall)->Threads(1)->Threads(8)->Threads(32)->UseRealTime();

void BM_ToolsList(benchmark::State& state) {
    run_requests(state, kToolsList);
}
BENCHMARK(BM_ToolsList)->UseRealTime();

// The two engine steps of every list_apps call, alone: the library operation and the activity
// note (a write transaction), to tell the server's share of the time from the engine's.
void BM_LibraryOperation(benchmark::State& state) {
    auto& s = setup();
    for (auto _ : state) {
        auto answer = api::dispatch_call(s.engine, "library", nullptr);
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(BM_LibraryOperation)
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_ActivityNote(benchmark::State& state) {
    auto& s = setup();
    auto host = mcp::engine_tool_host(s.engine);
    for (auto _ : state) {
        host->note_ai_seen("Bench", "used list apps");
    }
}
BENCHMARK(BM_ActivityNote)->Threads(1)->Threads(8)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same ping through the bridge's relay loop (one POST per line, over its own client) against
// the direct connection above.
void BM_BridgeLine(benchmark::State& state) {
    auto& s = setup();
    auto folder = s.dir / "bridge";
    std::filesystem::create_directories(folder);
    mcp::BridgeOptions options;
    options.data_folder = [folder] { return std::optional(folder); };
    options.token = [&] { return s.engine->ai_token; };
    options.start_app = [] { return false; };
    {
        auto path = folder / "mcp-address";
        std::filesystem::remove(path);
        FILE* f = std::fopen(path.c_str(), "w");
        std::fputs(mcp::mcp_address(s.server->port()).c_str(), f);
        std::fclose(f);
        std::filesystem::permissions(
            path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    const int lines = 100;
    std::string input;
    for (int i = 0; i < lines; ++i)
        input += kPing + "\n";
    for (auto _ : state) {
        std::istringstream in(input);
        std::ostringstream out;
        (void)mcp::run_stdio_bridge(in, out, options);
        benchmark::DoNotOptimize(out.str());
    }
    state.counters["lines_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations() * lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BridgeLine)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
