#include "velmora/mcp/bridge/stdio_bridge.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "support/fake_host.hpp"
#include "velmora/core/time/clock.hpp"
#include "velmora/mcp/rpc/json_text.hpp"
#include "velmora/mcp/server/http_server.hpp"
#include "velmora/mcp/server/supervisor.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::mcp {
namespace {

using nlohmann::json;

class BridgeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        host = std::make_shared<testing::FakeHost>();
        host->answer("library", {{"products", json::array()}});
        start_server();
        options.clock = &clock;
        options.data_folder = [this] { return std::optional(dir.path()); };
        options.token = [this] { return token; };
        options.start_app = [this] {
            ++starts;
            return true;
        };
    }

    void start_server() {
        auto opened = McpHttpServer::open(0, McpState{host, std::make_shared<SessionList>()}, {});
        ASSERT_TRUE(opened);
        server = std::move(*opened);
        write_address(mcp_address(server->port()), 0600);
    }

    void write_address(const std::string& text, mode_t mode) {
        auto path = dir.path() / "mcp-address";
        std::filesystem::remove(path);
        std::ofstream(path) << text;
        ::chmod(path.c_str(), mode);
    }

    // Runs the bridge over the given input lines; answers the output lines.
    std::vector<std::string> relay(const std::string& input, int* rc = nullptr) {
        std::istringstream in(input);
        std::ostringstream out;
        int code = run_stdio_bridge(in, out, options);
        if (rc)
            *rc = code;
        std::vector<std::string> lines;
        std::istringstream text(out.str());
        for (std::string l; std::getline(text, l);)
            lines.push_back(l);
        return lines;
    }

    velmora::testing::TempDir dir;
    core::ManualClock clock;
    std::shared_ptr<testing::FakeHost> host;
    std::unique_ptr<McpHttpServer> server;
    BridgeOptions options;
    std::string token = "secret-token-0123456789";
    int starts = 0;
};

std::string error_line(const std::string& id, const std::string& message) {
    return R"({"error":{"code":-32000,"message":)" + compact(json(message)) + R"(},"id":)" + id +
           R"(,"jsonrpc":"2.0"})";
}

TEST_F(BridgeTest, RelaysLinesAndCarriesTheSession) {
    auto lines = relay(
        "\n   \n"
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"cursor"}}})"
        "\r\n"
        R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
        "\n"
        R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"list_apps"}})"
        "\n");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(json::parse(lines[0])["result"]["serverInfo"]["name"], "velmora");
    EXPECT_EQ(json::parse(lines[1])["result"]["structuredContent"],
              (json{{"apps", json::array()}}));
    EXPECT_EQ(starts, 0);
    ASSERT_EQ(host->seen.size(), 2u);
    EXPECT_EQ(host->seen[1].first, "Cursor");
}

TEST_F(BridgeTest, WithoutAnEndpointStartsTheAppAndAnswersTheDefaultMessage) {
    const std::vector<std::pair<std::string, mode_t>> files = {
        {"", 0},                                                                // no file
        {"http://localhost:" + std::to_string(server->port()) + "/mcp", 0600},  // not the address
        {"https://127.0.0.1:" + std::to_string(server->port()) + "/mcp", 0600},
        {mcp_address(server->port()), 0622},  // others may write it
    };
    for (const auto& [text, mode] : files) {
        SCOPED_TRACE(text + " " + std::to_string(mode));
        starts = 0;
        std::filesystem::remove(dir.path() / "mcp-address");
        if (!text.empty())
            write_address(text, mode);
        auto before = clock.slept();
        auto lines = relay(R"({"id":"a","method":"ping"})"
                           "\n"
                           R"({"method":"ping"})"
                           "\nnot json\n");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], error_line("\"a\"", std::string(kBridgeDefaultMessage)));
        EXPECT_EQ(starts, 3);  // one search for each line
        EXPECT_EQ(clock.slept() - before, 3 * 40 * std::chrono::milliseconds(500));
    }
    EXPECT_EQ(kBridgeDefaultMessage.size(), 99u);
}

TEST_F(BridgeTest, AnEndpointThatRefusesGivesItsMessage) {
    token = "";
    auto lines = relay(R"({"id":null,"method":"ping"})"
                       "\n");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(
        lines[0],
        error_line("null",
                   "The access token is missing or wrong. Copy the command again from Velmora, "
                   "Settings, AI connection."));
    EXPECT_EQ(starts, 0);
}

TEST_F(BridgeTest, AFailedBatchGetsAnErrorForEachRequestInIt) {
    const std::string refused =
        "The access token is missing or wrong. Copy the command again from Velmora, Settings, AI "
        "connection.";
    const std::string batch =
        R"([{"id":1,"method":"ping"},{"method":"notifications/initialized"},7,)"
        R"({"id":"b","method":"ping"},{"id":null,"method":"ping"}])";
    struct Case {
        std::string name;
        std::string token;
        bool endpoint;
        std::string line;
        std::vector<std::string> want;
    };
    const std::vector<Case> cases = {
        {"wrong token",
         "wrong",
         true,
         batch,
         {"[" + error_line("1", refused) + "," + error_line("\"b\"", refused) + "," +
          error_line("null", refused) + "]"}},
        {"no app running",
         token,
         false,
         batch,
         {"[" + error_line("1", std::string(kBridgeDefaultMessage)) + "," +
          error_line("\"b\"", std::string(kBridgeDefaultMessage)) + "," +
          error_line("null", std::string(kBridgeDefaultMessage)) + "]"}},
        {"only notifications", "wrong", true, R"([{"method":"ping"},3])", {}},
        {"empty batch", "wrong", true, "[]", {}},
        // A batch that goes through gets the endpoint's array.
        {"answered",
         token,
         true,
         R"([{"id":5,"method":"ping"},{"method":"notifications/initialized"}])",
         {R"([{"id":5,"jsonrpc":"2.0","result":{}}])"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        token = c.token;
        if (!c.endpoint)
            std::filesystem::remove(dir.path() / "mcp-address");
        EXPECT_EQ(relay(c.line + "\n"), c.want);
        write_address(mcp_address(server->port()), 0600);
    }
    EXPECT_EQ(starts, 1);
}

TEST_F(BridgeTest, FindsTheEndpointAgainAfterItMoved) {
    server->stop();
    start_server();  // a new port, a new file
    auto lines = relay(R"({"id":1,"method":"ping"})"
                       "\n");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], R"({"id":1,"jsonrpc":"2.0","result":{}})");
    EXPECT_EQ(starts, 0);
}

TEST_F(BridgeTest, ATimeOutAfterSendingNeverRunsTheCallTwice) {
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<int> calls{0};
    host->before_call = [&](std::string_view op) {
        if (op == "library") {
            ++calls;
            released.wait();
        }
    };
    options.post_timeout = std::chrono::milliseconds(300);
    auto lines = relay(R"({"id":3,"method":"tools/call","params":{"name":"list_apps"}})"
                       "\n");
    release.set_value();
    server->stop();  // waits for the held call
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], error_line("3", std::string(kBridgeDefaultMessage)));
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(starts, 0);
}

TEST_F(BridgeTest, InputThatIsNotUtf8EndsTheBridge) {
    int rc = 0;
    auto lines = relay(
        "\xff\xfe\n"
        R"({"id":1,"method":"ping"})"
        "\n",
        &rc);
    EXPECT_EQ(rc, 1);
    EXPECT_TRUE(lines.empty());
}

TEST(BridgeRules, ListenerOwnership) {
    const std::string table =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
        "timeout inode\n"
        "   0: 0100007F:12B6 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        "
        "0 4242 1 0\n"
        "   1: 0100007F:12B7 00000000:0000 01 00000000:00000000 00:00000000 00000000  1000        "
        "0 4243 1 0\n"
        "   2: 00000000:12B8 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        "
        "0 4244 1 0\n"
        "   3: 0100007F:12B9 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        "
        "0 4245 1 0\n";
    EXPECT_TRUE(listener_owned_by(table, 4790, 1000));
    EXPECT_FALSE(listener_owned_by(table, 4790, 1001));
    EXPECT_FALSE(listener_owned_by(table, 4791, 1000));  // not listening
    EXPECT_FALSE(listener_owned_by(table, 4792, 1000));  // not on the loopback address
    EXPECT_FALSE(listener_owned_by(table, 4793, 1000));  // another user's
    EXPECT_FALSE(listener_owned_by(table, 4794, 1000));
}

}  // namespace
}  // namespace velmora::mcp

namespace velmora::mcp {
namespace {

TEST(BridgeRules, WithoutHomeTheDataFolderComesFromThePasswordDatabase) {
    std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    const char* xdg = std::getenv("XDG_DATA_HOME");
    std::string saved_xdg = xdg ? xdg : "";
    ::unsetenv("HOME");
    ::unsetenv("XDG_DATA_HOME");
    auto folder = default_bridge_options().data_folder();
    ::setenv("HOME", saved_home.c_str(), 1);
    if (xdg)
        ::setenv("XDG_DATA_HOME", saved_xdg.c_str(), 1);
    struct passwd* entry = ::getpwuid(::getuid());
    if (entry == nullptr || entry->pw_dir == nullptr || entry->pw_dir[0] != '/') {
        EXPECT_FALSE(folder);  // no home at all: no address either
        return;
    }
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, std::filesystem::path(entry->pw_dir) / ".local/share/app.velmora.app");
}

std::size_t thread_count() {
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;  // only counted
        ++n;
    }
    return n;
}

// The app the bridge starts is not its child and no thread of the bridge waits for it: the
// program below (a stand-in for the app) writes its parent and its session, then lives on for
// a while after the start has returned.
TEST(StartOnItsOwn, TheProgramIsNoChildOfOursAndNothingWaitsForIt) {
    velmora::testing::TempDir dir;
    const auto file = dir.path() / "started";
    const auto threads = thread_count();
    // /proc/<pid>/stat: pid, name, state, parent, group, session, ...
    const std::string script =
        "read -r pid name state parent group session rest < /proc/$$/stat; "
        "echo $parent $session $pid > '" +
        file.string() + ".part' && mv '" + file.string() + ".part' '" + file.string() +
        "'; sleep 2";
    ASSERT_TRUE(start_on_its_own("/bin/sh", {"-c", script}));
    EXPECT_EQ(thread_count(), threads);
    for (int i = 0; i < 5'000 && !std::filesystem::exists(file); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::ifstream in(file);
    long parent = 0, session = 0, pid = 0;
    ASSERT_TRUE(in >> parent >> session >> pid);
    EXPECT_NE(parent, static_cast<long>(::getpid()));
    errno = 0;
    EXPECT_EQ(::waitpid(static_cast<pid_t>(pid), nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);  // not ours to wait for
    EXPECT_EQ(session, pid);   // a session of its own
    EXPECT_FALSE(start_on_its_own(dir.path() / "no such program", {}));
}

}  // namespace
}  // namespace velmora::mcp
