// The AI connection's speed: ping round trips over kept connections, `tools/call list_apps` on a
// library of 50 products with 6,900 tracked keywords (goal: p99 under 20 ms with 8 clients),
// `tools/list`, and what the stdio bridge adds per line against direct HTTP. Under load: a good
// client's ping and list_apps beside 50 heavy clients (on a kept connection or a new one per
// call) and beside 1,100 idle connections; beside local attackers: connections without a token
// that announce bodies, a slow-loris that reconnects, clients that never read their answers,
// searches that wait on a store that stalls; and reads while an undo of 16,000 rows holds the
// database's writer. Each beside the same calls without the load in the same run (the floor;
// goal: p99 within about three times it, no failed call). Also the server's memory while many
// connections hold large bodies and after they close, and a ping carrying long arrays of objects
// at doubling sizes.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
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
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "support/bench_engine.hpp"
#include "support/sql_floor.hpp"
#include "velmora/api/dispatch/dispatch.hpp"
#include "velmora/core/stores/store.hpp"
#include "velmora/db/keywords/tracked.hpp"
#include "velmora/engine/testing/search_only_source.hpp"
#include "velmora/mcp/bridge/stdio_bridge.hpp"
#include "velmora/mcp/server/engine_host.hpp"
#include "velmora/mcp/server/http_endpoint.hpp"
#include "velmora/mcp/server/http_server.hpp"
#include "velmora/mcp/server/supervisor.hpp"
#include "velmora/stores/read/source.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace {

using namespace velmora;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// The tracked keywords of the first product, whose list_keywords the heavy clients call.
constexpr int kHeavyKeywords = 2'000;

// The store as the engine's searches reach it: an App Store search answers no apps after
// `stall` (none at first), as a store that stalls; everything else is out of reach at once.
class StallingSource final : public engine::testing::SearchOnlySource {
  public:
    void set_stall(std::chrono::milliseconds stall) {
        std::lock_guard lock(mutex_);
        stall_ = stall;
        released_ = false;
    }
    // Ends every stalled search now.
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        stall_ = {};
        changed_.notify_all();
    }
    int waiting() {
        std::lock_guard lock(mutex_);
        return waiting_;
    }

    stores::StoreResult<std::vector<core::AppInfo>> app_store_search(std::string_view,
                                                                     std::string_view,
                                                                     core::Platform,
                                                                     std::stop_token) override {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.wait_for(lock, stall_, [&] { return released_; });
        --waiting_;
        return std::vector<core::AppInfo>{};
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::chrono::milliseconds stall_{0};
    bool released_ = false;
    int waiting_ = 0;
};

// One engine with 50 products, each with 100 tracked keywords but the first, which has 2,000, and
// its MCP server, for all benchmarks.
struct Setup {
    velmora::testing::TempDir dir;
    std::shared_ptr<StallingSource> source = std::make_shared<StallingSource>();
    std::shared_ptr<engine::Engine> engine = bench::open_bench_engine(dir / "data", source);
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
        source->release();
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

// The good client's times of two calls (sorted, in milliseconds) and its calls that failed: no
// answer, or another status than 200.
struct Figures {
    std::vector<double> ping;
    std::vector<double> list_apps;
    int failed = 0;
};

// The good client: one kept connection, opened again when the server has closed it (as HTTP
// clients do with a kept connection that went away), or a new connection for every call.
class GoodClient {
  public:
    explicit GoodClient(bool per_call = false) : per_call_(per_call) {}
    // The status of the answer; 0 when none came.
    int post(const std::string& body) {
        auto& s = setup();
        try {
            if (per_call_ || !connection_)
                open();
            connection_->post(body, s.engine->ai_token);
            return connection_->status();
        } catch (const std::exception&) {
            ++reopened;
        }
        try {
            open();
            connection_->post(body, s.engine->ai_token);
            return connection_->status();
        } catch (const std::exception&) {
            return 0;
        }
    }
    int reopened = 0;

  private:
    void open() { connection_ = std::make_unique<Connection>(setup().server->port()); }
    bool per_call_;
    std::unique_ptr<Connection> connection_;
};

// The good client's calls, `n` of each of the two, timed one by one.
Figures good_client(GoodClient& client, int n, const std::string& first = kPing,
                    const std::string& second = kListApps) {
    Figures out;
    for (int i = 0; i < n; ++i) {
        for (const auto* body : {&first, &second}) {
            const auto start = std::chrono::steady_clock::now();
            const int status = client.post(*body);
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
            (body == &first ? out.ping : out.list_apps).push_back(ms);
            out.failed += status == 200 ? 0 : 1;
        }
    }
    std::sort(out.ping.begin(), out.ping.end());
    std::sort(out.list_apps.begin(), out.list_apps.end());
    return out;
}

// The good client's figures under a load beside the same without it, as counters ("ping" and
// "apps" name the two calls, whatever they are).
void report_beside(benchmark::State& state, const Figures& alone, const Figures& loaded) {
    state.counters["ping_p50_ms"] = percentile(loaded.ping, 50);
    state.counters["ping_p99_ms"] = p99(loaded.ping);
    state.counters["ping_alone_p99_ms"] = p99(alone.ping);
    state.counters["ping_vs_alone"] = p99(loaded.ping) / std::max(p99(alone.ping), 1e-6);
    state.counters["apps_p50_ms"] = percentile(loaded.list_apps, 50);
    state.counters["apps_p99_ms"] = p99(loaded.list_apps);
    state.counters["apps_alone_p99_ms"] = p99(alone.list_apps);
    state.counters["apps_vs_alone"] = p99(loaded.list_apps) / std::max(p99(alone.list_apps), 1e-6);
    state.counters["good_failed"] = loaded.failed + alone.failed;
}

// `n` clients in a process of their own (so the memory and processor time of this one are the
// server's), each running `client` on a thread of its own until the process is ended.
class ChildClients {
  public:
    ChildClients(int n, const std::function<void()>& client) {
        child_ = fork();
        if (child_ == 0) {
            std::vector<std::thread> clients;
            for (int i = 0; i < n; ++i)
                clients.emplace_back(client);
            for (auto& c : clients)
                c.join();
            _exit(0);
        }
    }
    ~ChildClients() { stop(); }
    void stop() {
        if (child_ > 0) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
            child_ = -1;
        }
    }

  private:
    pid_t child_ = -1;
};

// Whether `fd` was closed by the server (or broke) within `wait`; what came is read away.
bool closed_within(int fd, int wait_ms) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, wait_ms) <= 0)
        return false;
    char chunk[4096];
    return ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT) <= 0;
}

bool send_all(int fd, const std::string& bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
        const auto n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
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
// app with 2,000 keywords back to back: single calls (0) or batches of 50 (1), or single calls
// with the good client opening a connection per call (2), its floor the same alone. Goal: the good
// client's p99 within a few times its figure alone; "after_stop_ms" is its first ping once the load
// has stopped; the process's resident memory before, under the load and 1.5 s after it.
void BM_GoodClientBesideHeavyClients(benchmark::State& state) {
    auto& s = setup();
    const bool batches = state.range(0) == 1;
    const bool per_call = state.range(0) == 2;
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
        GoodClient good(per_call);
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
                   : per_call
                       ? "50 clients, single list_keywords; good client: a connection per call"
                       : "50 clients, single list_keywords");
}
BENCHMARK(BM_GoodClientBesideHeavyClients)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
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

// --- Beside local attackers ---------------------------------------------------------------------

// The process's processor time as a share of one core over `d`, while the good client waits.
double cpu_pct_over(std::chrono::milliseconds d) {
    const double start = cpu_ms();
    std::this_thread::sleep_for(d);
    return (cpu_ms() - start) / static_cast<double>(d.count()) * 100;
}

// A good client (on a kept connection, or a new one per call: arg 1) beside 32 connections
// without a token that each announce a body of 2 MiB and send none of it, and 32 that announce a
// chunked one, each opened again when closed. Nothing is held for them.
void BM_GoodClientBesideAnnouncedBodies(benchmark::State& state) {
    auto& s = setup();
    const auto port = s.server->port();
    const std::string length = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                               std::to_string(mcp::kMaxBodyBytes) + "\r\n\r\n";
    const std::string chunked =
        "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n";
    const auto announcing = [port](const std::string& head) {
        return [port, head] {
            for (;;) {
                const int fd = raw_connect(port);
                if (fd >= 0 && send_all(fd, head))
                    while (!closed_within(fd, 1000)) {
                    }
                if (fd >= 0)
                    ::close(fd);
            }
        };
    };
    for (auto _ : state) {
        GoodClient good(state.range(0) == 1);
        const Figures alone = good_client(good, 200);
        ChildClients by_length(32, announcing(length));
        ChildClients by_chunks(32, announcing(chunked));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const Figures loaded = good_client(good, 200);
        const auto stats = s.server->stats();
        state.counters["held_body_mb"] = static_cast<double>(stats.held_bytes) / (1 << 20);
        state.counters["refused"] = static_cast<double>(stats.refused);
        report_beside(state, alone, loaded);
    }
    state.SetLabel(state.range(0) == 1 ? "good client: a connection per call"
                                       : "good client: a kept connection");
}
BENCHMARK(BM_GoodClientBesideAnnouncedBodies)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A good client (kept connection, or a new one per call: second arg 1) beside n connections
// (first arg) that each send a request's first line and then one byte of its header every 5 s,
// opened again as soon as they are closed: 200 and 400 fit under the cap of 512, 700 do not. Also
// the connections the server accepts a second and its processor time meanwhile ("cpu_pct", of one
// core, the good client waiting).
void BM_GoodClientBesideSlowLoris(benchmark::State& state) {
    auto& s = setup();
    const auto port = s.server->port();
    const int attackers = static_cast<int>(state.range(0));
    if (!allow_descriptors(static_cast<rlim_t>(2 * attackers + 512))) {
        state.SkipWithError("the descriptor limit is too low");
        return;
    }
    for (auto _ : state) {
        GoodClient good(state.range(1) == 1);
        const Figures alone = good_client(good, 200);
        ChildClients loris(attackers, [port] {
            for (;;) {
                const int fd = raw_connect(port);
                if (fd >= 0 && send_all(fd, "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n"))
                    while (!closed_within(fd, 5000) && send_all(fd, "X")) {
                    }
                if (fd >= 0)
                    ::close(fd);
            }
        });
        // Past the grace, when the first of them count as slow.
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        const auto accepted = s.server->stats().accepted;
        const auto start = std::chrono::steady_clock::now();
        state.counters["cpu_pct"] = cpu_pct_over(std::chrono::milliseconds(2000));
        const Figures loaded = good_client(good, 200);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["accepted_per_s"] =
            static_cast<double>(s.server->stats().accepted - accepted) / seconds;
        state.counters["good_reopened"] = good.reopened;
        report_beside(state, alone, loaded);
    }
    state.SetLabel(state.range(1) == 1 ? "good client: a connection per call"
                                       : "good client: a kept connection");
}
BENCHMARK(BM_GoodClientBesideSlowLoris)
    ->Args({200, 0})
    ->Args({400, 0})
    ->Args({400, 1})
    ->Args({700, 0})
    ->Args({700, 1})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A good client (kept connection, or a new one per call: arg 1) beside 150 connections with the
// token that each send 4 batches of 50 tools/list at once with a receive buffer of 4 KB and never
// read the answers, then after 6 s open a new connection and do it again.
void BM_GoodClientBesideUnreadAnswers(benchmark::State& state) {
    auto& s = setup();
    const auto port = s.server->port();
    std::string batch = "[";
    for (int i = 0; i < 50; ++i)
        batch += (i ? "," : "") + std::string(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
    batch += "]";
    std::string pipelined;
    for (int i = 0; i < 4; ++i)
        pipelined += "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                     s.engine->ai_token + "\r\nContent-Length: " + std::to_string(batch.size()) +
                     "\r\n\r\n" + batch;
    if (!allow_descriptors(1024)) {
        state.SkipWithError("the descriptor limit is too low");
        return;
    }
    for (auto _ : state) {
        GoodClient good(state.range(0) == 1);
        const Figures alone = good_client(good, 200);
        ChildClients unread(150, [port, pipelined] {
            for (;;) {
                int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                int small = 4096;
                ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
                sockaddr_in address{};
                address.sin_family = AF_INET;
                address.sin_port = htons(port);
                address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
                    (void)send_all(fd, pipelined);
                std::this_thread::sleep_for(std::chrono::seconds(6));
                ::close(fd);
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const Figures loaded = good_client(good, 200);
        const auto stats = s.server->stats();
        state.counters["writing_now"] = static_cast<double>(stats.writing_connections);
        state.counters["closed_to_make_room"] = static_cast<double>(stats.closed_to_make_room);
        state.counters["good_reopened"] = good.reopened;
        report_beside(state, alone, loaded);
    }
    state.SetLabel(state.range(0) == 1 ? "good client: a connection per call"
                                       : "good client: a kept connection");
}
BENCHMARK(BM_GoodClientBesideUnreadAnswers)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A good client's ping and list_apps beside 10 clients calling search_apps back to back while the
// store answers each search after 25 s (their first searches after 2 s, so their calls are known
// to be long), on kept connections (arg 0) or each on a new connection per call (arg 1).
void BM_GoodClientBesideStalledStore(benchmark::State& state) {
    auto& s = setup();
    const auto port = s.server->port();
    const std::string token = s.engine->ai_token;
    const bool per_call = state.range(0) == 1;
    const std::string search =
        R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"search_apps","arguments":{"text":"sleep","country":"us"}}})";
    for (auto _ : state) {
        GoodClient good;
        const Figures alone = good_client(good, 200);
        s.source->set_stall(std::chrono::seconds(2));
        ChildClients searchers(10, [port, token, search, per_call] {
            std::unique_ptr<Connection> connection;
            for (;;) {
                try {
                    if (per_call || !connection)
                        connection = std::make_unique<Connection>(port);
                    connection->post(search, token);
                } catch (const std::exception&) {
                    connection.reset();
                }
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        s.source->set_stall(std::chrono::seconds(25));
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        state.counters["searches_waiting"] = s.source->waiting();
        const Figures loaded = good_client(good, 200);
        state.counters["searches_waiting_after"] = s.source->waiting();
        searchers.stop();
        s.source->release();
        for (auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
             std::chrono::steady_clock::now() < end && s.server->stats().running_calls > 0;)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        report_beside(state, alone, loaded);
    }
    state.SetLabel(per_call ? "searchers on a connection per call"
                            : "searchers on kept connections");
}
BENCHMARK(BM_GoodClientBesideStalledStore)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A good client's list_apps and check_status while an undo puts back 16,000 tracked keywords (its
// write transaction holds the database's writer), from 150 ms into each undo to its end, beside
// the same calls without it. "undo_ms" is the undo's own time.
void BM_GoodClientDuringALongWrite(benchmark::State& state) {
    auto& s = setup();
    static const std::int64_t product = [&] {
        auto added = api::dispatch_call(
            s.engine, "product.add",
            {{"name", "Long write"}, {"kind", "unreleased"}, {"countries", {"us"}}});
        return (*added)["id"].get<std::int64_t>();
    }();
    static const std::vector<std::int64_t> tracked = [&] {
        std::vector<std::string> texts;
        for (int k = 0; k < 16'000; ++k)
            texts.push_back("long write " + std::to_string(k));
        std::vector<core::CountryCode> countries{"us"};
        return db::track_keywords(*s.engine->db, product, texts, countries, core::Platform::iphone,
                                  "you")
            ->tracked;
    }();
    const std::string check_status =
        R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"check_status"}})";
    for (auto _ : state) {
        GoodClient good;
        const Figures alone = good_client(good, 100, kListApps, check_status);
        Figures loaded;
        std::vector<double> undo_ms;
        for (int round = 0; round < 5; ++round) {
            auto deleted = api::dispatch_call(s.engine, "keywords.delete", {{"ids", tracked}});
            const auto undo = (*deleted)["undo"].get<std::int64_t>();
            std::atomic<bool> done{false};
            std::thread undoing([&] {
                const auto start = std::chrono::steady_clock::now();
                (void)api::dispatch_call(s.engine, "undo", {{"id", undo}});
                undo_ms.push_back(std::chrono::duration<double, std::milli>(
                                      std::chrono::steady_clock::now() - start)
                                      .count());
                done = true;
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            do {
                Figures one = good_client(good, 1, kListApps, check_status);
                loaded.ping.push_back(one.ping[0]);
                loaded.list_apps.push_back(one.list_apps[0]);
                loaded.failed += one.failed;
            } while (!done);
            undoing.join();
        }
        std::sort(loaded.ping.begin(), loaded.ping.end());
        std::sort(loaded.list_apps.begin(), loaded.list_apps.end());
        std::sort(undo_ms.begin(), undo_ms.end());
        state.counters["undo_ms"] = percentile(undo_ms, 50);
        state.counters["calls_during"] = static_cast<double>(loaded.ping.size());
        report_beside(state, alone, loaded);
    }
    state.SetLabel("ping_* is list_apps, apps_* is check_status");
}
BENCHMARK(BM_GoodClientDuringALongWrite)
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
