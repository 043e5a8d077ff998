// The AI connection's speed: ping round trips over kept connections, `tools/call list_apps` on a
// library of 50 products with 6,900 tracked keywords (goal: p99 under 20 ms with 8 clients),
// `tools/list`, and what the stdio bridge adds per line against direct HTTP. Under load: a good
// client's ping and list_apps beside 50 heavy clients and beside 1,100 idle connections, each
// beside the same calls without the load in the same run; the server's memory while many
// connections hold large bodies and after they close; a ping carrying long arrays of objects at
// doubling sizes.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "support/bench_engine.hpp"
#include "support/sql_floor.hpp"
#include "velmora/api/dispatch/dispatch.hpp"
#include "velmora/core/store.hpp"
#include "velmora/db/keywords/tracked.hpp"
#include "velmora/mcp/bridge/stdio_bridge.hpp"
#include "velmora/mcp/server/engine_host.hpp"
#include "velmora/mcp/server/http_endpoint.hpp"
#include "velmora/mcp/server/http_server.hpp"
#include "velmora/mcp/server/supervisor.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace {

using namespace velmora;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// The tracked keywords of the first product, whose list_keywords the heavy clients call.
constexpr int kHeavyKeywords = 2'000;

// One engine with 50 products, each with 100 tracked keywords but the first, which has 2,000, and
// its MCP server, for all benchmarks.
struct Setup {
    velmora::testing::TempDir dir;
    std::shared_ptr<engine::Engine> engine = bench::open_bench_engine(dir / "data");
    std::unique_ptr<mcp::McpHttpServer> server;
    std::vector<std::int64_t> products;

    Setup() {
        if (!engine)
            std::abort();
        for (int p = 0; p < 50; ++p) {
            auto product = api::dispatch_call(engine, "product.add",
                                              {{"name", "App " + std::to_string(p)},
                                               {"kind", "unreleased"},
                                               {"countries", {"us"}}});
            products.push_back((*product)["id"].get<std::int64_t>());
            std::vector<std::string> texts;
            for (int k = 0; k < (p == 0 ? kHeavyKeywords : 100); ++k)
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
        std::getline(in, line);
        status_ = line.size() >= 12 ? std::atoi(line.c_str() + 9) : 0;
        while (std::getline(in, line) && line != "\r") {
            if (line.rfind("Content-Length:", 0) == 0 || line.rfind("content-length:", 0) == 0)
                length = std::stoul(line.substr(15));
        }
        if (buffer_.size() < length)
            asio::read(socket_, buffer_, asio::transfer_exactly(length - buffer_.size()));
        buffer_.consume(length);
    }
    // The status of the last answer.
    int status() const { return status_; }

  private:
    int status_ = 0;
    asio::io_context io_;
    tcp::socket socket_;
    asio::streambuf buffer_;
};

const std::string kPing = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
const std::string kListApps =
    R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"list_apps"}})";
const std::string kToolsList = R"({"jsonrpc":"2.0","id":3,"method":"tools/list"})";

// The given percentile of sorted `times`.
double percentile(const std::vector<double>& times, int p) {
    return times.empty() ? 0 : times[std::min(times.size() - 1, times.size() * p / 100)];
}
double p99(const std::vector<double>& times) {
    return percentile(times, 99);
}

// The times of every client of one run, so its percentiles are those of all its calls.
struct AllCalls {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<double> times;
    std::vector<double> floor_times;
    int clients = 0;
};

AllCalls& all_calls() {
    static AllCalls all;
    return all;
}

// Each benchmark thread is one client on its own connection. With `floor`, each first posts it
// 200 times untimed by the benchmark, and the p99 of all clients' floor calls is left as
// "floor_p99_ms" beside that of all their calls of the body.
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
    }
    std::vector<double> times;
    for (auto _ : state)
        times.push_back(timed(body));
    state.counters["requests_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);

    // The first thread reports for all, once every one has added its calls.
    auto& all = all_calls();
    std::unique_lock lock(all.mutex);
    all.times.insert(all.times.end(), times.begin(), times.end());
    all.floor_times.insert(all.floor_times.end(), floor_times.begin(), floor_times.end());
    ++all.clients;
    all.arrived.notify_all();
    if (state.thread_index() != 0)
        return;
    all.arrived.wait(lock, [&] { return all.clients == state.threads(); });
    std::sort(all.times.begin(), all.times.end());
    std::sort(all.floor_times.begin(), all.floor_times.end());
    if (!all.times.empty()) {
        state.counters["p50_ms"] = percentile(all.times, 50);
        state.counters["p99_ms"] = p99(all.times);
        if (!all.floor_times.empty()) {
            state.counters["floor_p99_ms"] = p99(all.floor_times);
            state.counters["p99_vs_floor"] = p99(all.times) / std::max(p99(all.floor_times), 1e-6);
        }
    }
    all.times.clear();
    all.floor_times.clear();
    all.clients = 0;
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

// --- Under load ---------------------------------------------------------------------------------

// Lets this process hold `n` descriptors (clients and server share it here); false when the
// system's limit does not allow it.
bool allow_descriptors(rlim_t n) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    if (limit.rlim_cur >= n)
        return true;
    if (limit.rlim_max < n)
        return false;
    limit.rlim_cur = n;
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// A figure of /proc/self/status in MiB ("VmRSS"); 0 when it cannot be read.
double status_mib(std::string_view field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(std::string(field) + ":", 0) == 0)
            return std::stod(line.substr(field.size() + 1)) / 1024;
    return 0;
}

// Processor time of the whole process so far, in milliseconds.
double cpu_ms() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// A plain connected socket to the server (or -1).
int raw_connect(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

struct Figures {
    std::vector<double> ping;
    std::vector<double> list_apps;
};

// The good client: one kept connection, opened again when the server has closed it (as HTTP
// clients do with a kept connection that went away).
class GoodClient {
  public:
    GoodClient() { open(); }
    void post(const std::string& body) {
        auto& s = setup();
        try {
            connection_->post(body, s.engine->ai_token);
        } catch (const std::exception&) {
            ++reopened;
            open();
            connection_->post(body, s.engine->ai_token);
        }
    }
    int reopened = 0;

  private:
    void open() { connection_ = std::make_unique<Connection>(setup().server->port()); }
    std::unique_ptr<Connection> connection_;
};

// The good client's calls, `n` of each, timed one by one: sorted times in milliseconds.
Figures good_client(GoodClient& client, int n) {
    Figures out;
    for (int i = 0; i < n; ++i) {
        for (auto* body : {&kPing, &kListApps}) {
            const auto start = std::chrono::steady_clock::now();
            client.post(*body);
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
            (body == &kPing ? out.ping : out.list_apps).push_back(ms);
        }
    }
    std::sort(out.ping.begin(), out.ping.end());
    std::sort(out.list_apps.begin(), out.list_apps.end());
    return out;
}

// The good client's figures under a load beside the same without it, as counters.
void report_beside(benchmark::State& state, const Figures& alone, const Figures& loaded) {
    state.counters["ping_p50_ms"] = percentile(loaded.ping, 50);
    state.counters["ping_p99_ms"] = p99(loaded.ping);
    state.counters["ping_alone_p99_ms"] = p99(alone.ping);
    state.counters["ping_vs_alone"] = p99(loaded.ping) / std::max(p99(alone.ping), 1e-6);
    state.counters["apps_p50_ms"] = percentile(loaded.list_apps, 50);
    state.counters["apps_p99_ms"] = p99(loaded.list_apps);
    state.counters["apps_alone_p99_ms"] = p99(alone.list_apps);
    state.counters["apps_vs_alone"] = p99(loaded.list_apps) / std::max(p99(alone.list_apps), 1e-6);
}

// Reads one answer off `fd` (Content-Length bodies, as the server writes them) into `buffer`,
// which keeps only what came after it; false when the connection ended.
bool read_answer(int fd, std::string& buffer) {
    char chunk[65536];
    std::size_t head;
    while ((head = buffer.find("\r\n\r\n")) == std::string::npos) {
        const auto n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
    std::size_t length = 0;
    if (auto at = buffer.find("ontent-Length: "); at != std::string::npos && at < head)
        length = std::strtoul(buffer.c_str() + at + 15, nullptr, 10);
    std::size_t left = head + 4 + length;
    // The body is passed over as it comes, never held whole.
    while (buffer.size() < left) {
        left -= buffer.size();
        buffer.clear();
        const auto n = ::recv(fd, chunk, std::min(sizeof chunk, left), 0);
        if (n <= 0)
            return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
    buffer.erase(0, left);
    return true;
}

// `n` clients in a process of their own (so the memory of this one is the server's), each on a
// kept connection, posting `body` back to back until stopped (a connection the server closes is
// opened again). Stopping ends that process, and with it the connections.
class HeavyClients {
  public:
    HeavyClients(int n, const std::string& body) {
        auto& s = setup();
        const std::string request =
            "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + s.engine->ai_token +
            "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\n\r\n" + body;
        const auto port = s.server->port();
        void* shared = mmap(nullptr, sizeof(std::atomic<std::uint64_t>), PROT_READ | PROT_WRITE,
                            MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        answered_ = new (shared) std::atomic<std::uint64_t>(0);
        child_ = fork();
        if (child_ == 0) {
            std::vector<std::thread> clients;
            for (int i = 0; i < n; ++i)
                clients.emplace_back([&] {
                    std::string buffer;
                    for (;;) {
                        const int fd = raw_connect(port);
                        buffer.clear();
                        while (fd >= 0 &&
                               ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
                                   static_cast<ssize_t>(request.size()) &&
                               read_answer(fd, buffer))
                            ++*answered_;
                        if (fd >= 0)
                            ::close(fd);
                    }
                });
            for (auto& c : clients)
                c.join();
            _exit(0);
        }
    }
    ~HeavyClients() {
        stop();
        munmap(answered_, sizeof(std::atomic<std::uint64_t>));
    }
    void stop() {
        if (child_ > 0) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
            child_ = -1;
        }
    }
    std::uint64_t answered() const { return *answered_; }

  private:
    pid_t child_ = -1;
    std::atomic<std::uint64_t>* answered_ = nullptr;
};

std::string list_keywords_call(int id, std::int64_t app) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
           R"(,"method":"tools/call","params":{"name":"list_keywords","arguments":{"app":)" +
           std::to_string(app) + "}}}";
}

// A good client's ping and list_apps beside 50 heavy clients, each calling list_keywords of the
// app with 2,000 keywords back to back: single calls (0) or batches of 50 (1). Goal: the good
// client's p99 within a few times its figure alone; "after_stop_ms" is its first ping once the load
// has stopped; the process's resident memory before, under the load and 1.5 s after it.
void BM_GoodClientBesideHeavyClients(benchmark::State& state) {
    auto& s = setup();
    const bool batches = state.range(0) == 1;
    std::string heavy;
    if (batches) {
        heavy = "[";
        for (int i = 0; i < 50; ++i)
            heavy += (i ? "," : "") + list_keywords_call(i + 1, s.products[0]);
        heavy += "]";
    } else {
        heavy = list_keywords_call(1, s.products[0]);
    }
    for (auto _ : state) {
        state.counters["rss_before_mb"] = status_mib("VmRSS");
        GoodClient good;
        const Figures alone = good_client(good, 100);
        HeavyClients load(50, heavy);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const auto before = load.answered();
        const auto start = std::chrono::steady_clock::now();
        const Figures loaded = good_client(good, 100);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["heavy_answers_per_s"] =
            static_cast<double>(load.answered() - before) / std::max(seconds, 1e-6);
        state.counters["rss_loaded_mb"] = status_mib("VmRSS");
        load.stop();
        const auto after_start = std::chrono::steady_clock::now();
        good.post(kPing);
        state.counters["after_stop_ms"] = std::chrono::duration<double, std::milli>(
                                              std::chrono::steady_clock::now() - after_start)
                                              .count();
        // What the load held goes back within a second of its last call (the calls it had
        // asked for still run after it went away, until its connections close).
        for (auto end = std::chrono::steady_clock::now() + std::chrono::minutes(5);
             std::chrono::steady_clock::now() < end && s.server->stats().connections > 1;)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::this_thread::sleep_for(std::chrono::milliseconds(1'500));
        state.counters["rss_after_mb"] = status_mib("VmRSS");
        report_beside(state, alone, loaded);
    }
    state.SetLabel(batches ? "50 clients, batches of 50 list_keywords"
                           : "50 clients, single list_keywords");
}
BENCHMARK(BM_GoodClientBesideHeavyClients)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The descriptors this process has open now.
rlim_t open_descriptors() {
    rlim_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// A good client's ping and list_apps beside 1,100 connections that send nothing, and the
// processor time the process takes while they are held ("idle_cpu_pct", of one core). The
// clients' own descriptors are in this process too: the limit leaves the server room for 600
// connections, so that it runs out of descriptors as an app with the usual limit of 1,024 would.
void BM_GoodClientBesideIdleConnections(benchmark::State& state) {
    auto& s = setup();
    const int idle = 1'100;
    rlimit old{};
    getrlimit(RLIMIT_NOFILE, &old);
    if (!allow_descriptors(open_descriptors() + idle + 600)) {
        state.SkipWithError("the descriptor limit is too low");
        return;
    }
    rlimit tight = old;
    tight.rlim_cur = open_descriptors() + idle + 600;
    setrlimit(RLIMIT_NOFILE, &tight);
    for (auto _ : state) {
        GoodClient good;
        const Figures alone = good_client(good, 100);
        std::vector<int> held;
        for (int i = 0; i < idle; ++i)
            if (int fd = raw_connect(s.server->port()); fd >= 0)
                held.push_back(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const double cpu_start = cpu_ms();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        state.counters["idle_cpu_pct"] = (cpu_ms() - cpu_start) / 10;
        const Figures loaded = good_client(good, 100);
        state.counters["connections_open"] = static_cast<double>(s.server->stats().connections);
        state.counters["good_reopened"] = good.reopened;
        for (int fd : held)
            ::close(fd);
        report_beside(state, alone, loaded);
    }
    setrlimit(RLIMIT_NOFILE, &old);
}
BENCHMARK(BM_GoodClientBesideIdleConnections)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The server's resident memory while 900 connections each send a body of 2 MiB without its last
// byte, and after they close, beside the memory before ("rss_before_mb", the floor).
void BM_ServerMemoryWithHeldBodies(benchmark::State& state) {
    auto& s = setup();
    const int clients = 900;
    if (!allow_descriptors(2 * clients + 512)) {
        state.SkipWithError("the descriptor limit is too low");
        return;
    }
    const std::size_t length = mcp::kMaxBodyBytes;
    const std::string head = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                             s.engine->ai_token + "\r\nContent-Length: " + std::to_string(length) +
                             "\r\n\r\n";
    const std::string body(length - 1, ' ');
    for (auto _ : state) {
        const double before = status_mib("VmRSS");
        std::atomic<double> peak{before};
        std::atomic<bool> sending{true};
        std::thread sampler([&] {
            while (sending) {
                const double now = status_mib("VmRSS");
                if (now > peak)
                    peak = now;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        std::vector<int> held(clients, -1);
        std::atomic<int> next{0};
        std::vector<std::thread> senders;
        for (int t = 0; t < 32; ++t) {
            senders.emplace_back([&] {
                for (int i; (i = next++) < clients;) {
                    int fd = raw_connect(s.server->port());
                    if (fd < 0)
                        continue;
                    timeval wait{2, 0};
                    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
                    held[static_cast<std::size_t>(i)] = fd;
                    if (::send(fd, head.data(), head.size(), MSG_NOSIGNAL) < 0)
                        continue;
                    for (std::size_t sent = 0; sent < body.size();) {
                        const auto n =
                            ::send(fd, body.data() + sent, body.size() - sent, MSG_NOSIGNAL);
                        if (n <= 0)
                            break;  // refused, closed or not read
                        sent += static_cast<std::size_t>(n);
                    }
                }
            });
        }
        for (auto& t : senders)
            t.join();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const double held_mb = status_mib("VmRSS");
        const auto stats = s.server->stats();
        for (int fd : held)
            if (fd >= 0)
                ::close(fd);
        // Memory goes back within a second of the last body.
        std::this_thread::sleep_for(std::chrono::milliseconds(2'000));
        sending = false;
        sampler.join();
        state.counters["rss_before_mb"] = before;
        state.counters["rss_peak_mb"] = peak.load();
        state.counters["rss_held_mb"] = held_mb;
        state.counters["rss_after_mb"] = status_mib("VmRSS");
        state.counters["held_body_mb"] = static_cast<double>(stats.held_bytes) / (1 << 20);
        state.counters["refused"] = static_cast<double>(stats.refused);
    }
}
BENCHMARK(BM_ServerMemoryWithHeldBodies)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A ping whose params carry an array of n empty objects, beside the bare ping: the cost of
// reading the message grows with its length, not its square.
void BM_PingCarryingObjects(benchmark::State& state) {
    auto& s = setup();
    const auto n = static_cast<std::size_t>(state.range(0));
    std::string body = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"pad":[)";
    body.reserve(body.size() + 3 * n + 8);
    for (std::size_t i = 0; i < n; ++i)
        body += i ? ",{}" : "{}";
    body += "]}}";
    Connection connection(s.server->port());
    const auto floor = bench::floor_time([&] { connection.post(kPing, s.engine->ai_token); });
    for (auto _ : state)
        connection.post(body, s.engine->ai_token);
    state.counters["bare_ping_ms"] = floor.count() * 1000;
    state.counters["body_mb"] = static_cast<double>(body.size()) / (1 << 20);
}
BENCHMARK(BM_PingCarryingObjects)
    ->Arg(25'000)
    ->Arg(50'000)
    ->Arg(100'000)
    ->Arg(200'000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
