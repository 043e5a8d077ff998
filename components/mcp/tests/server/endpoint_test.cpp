#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/fake_host.hpp"
#include "support/raw_http.hpp"
#include "velmora/mcp/server/http_endpoint.hpp"
#include "velmora/mcp/server/http_server.hpp"

namespace velmora::mcp {
namespace {

using testing::FakeHost;
using testing::RawHttp;
using testing::request;

class EndpointTest : public ::testing::Test {
  protected:
    void SetUp() override {
        host = std::make_shared<FakeHost>();
        state = McpState{host, std::make_shared<SessionList>()};
        auto opened = McpHttpServer::open(0, state, {});
        ASSERT_TRUE(opened);
        server = std::move(*opened);
    }

    std::shared_ptr<FakeHost> host;
    McpState state;
    std::unique_ptr<McpHttpServer> server;
};

const std::string kAuth = "Authorization: Bearer secret-token-0123456789\r\n";
const std::string kHost = "Host: 127.0.0.1:4790\r\n";
const std::string kPing = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";

struct EndpointCase {
    std::string name;
    std::string method;
    std::string path;
    std::string headers;
    std::string body;
    int status;
    std::string body_is;      // exact body, when not empty
    std::string header_name;  // a header the answer must carry
    std::string header_value;
};

TEST_F(EndpointTest, AnswersEachRequestByTheChecksInOrder) {
    const std::string forbidden = "Only from this computer";
    const std::string unauthorized =
        "The access token is missing or wrong. Copy the command again from Velmora, Settings, AI "
        "connection.";
    const std::string pong = R"({"id":1,"jsonrpc":"2.0","result":{}})";
    std::string fifty_one = "[";
    for (int i = 0; i < 51; ++i)
        fifty_one += std::string(i ? "," : "") + kPing;
    fifty_one += "]";
    const std::vector<EndpointCase> cases = {
        {"ping", "POST", "/mcp", kHost + kAuth, kPing, 200, pong, "content-type",
         "application/json"},
        {"localhost with port", "POST", "/mcp", "Host: localhost:4790\r\n" + kAuth, kPing, 200,
         pong},
        {"host with empty port", "POST", "/mcp", "Host: 127.0.0.1:\r\n" + kAuth, kPing, 200, pong},
        {"bare loopback", "POST", "/mcp", "Host: 127.0.0.1\r\n" + kAuth, kPing, 200, pong},
        {"ipv6 loopback", "POST", "/mcp", "Host: [::1]:4790\r\n" + kAuth, kPing, 403, forbidden,
         "content-type", "text/plain; charset=utf-8"},
        {"upper case host", "POST", "/mcp", "Host: LOCALHOST\r\n" + kAuth, kPing, 403, forbidden},
        {"letters in port", "POST", "/mcp", "Host: localhost:47a0\r\n" + kAuth, kPing, 403,
         forbidden},
        {"lan address", "POST", "/mcp", "Host: 192.168.1.4:4790\r\n" + kAuth, kPing, 403,
         forbidden},
        {"foreign host without token", "POST", "/mcp", "Host: evil.example\r\n", kPing, 403,
         forbidden},
        {"two host headers", "POST", "/mcp", kHost + "Host: 127.0.0.1\r\n" + kAuth, kPing, 403,
         forbidden},
        {"local origin any scheme", "POST", "/mcp",
         kHost + "Origin: foo://localhost:4790\r\n" + kAuth, kPing, 200, pong},
        {"origin null", "POST", "/mcp", kHost + "Origin: null\r\n" + kAuth, kPing, 403, forbidden},
        {"origin with path", "POST", "/mcp", kHost + "Origin: http://127.0.0.1:4790/\r\n" + kAuth,
         kPing, 403, forbidden},
        {"origin empty after scheme", "POST", "/mcp", kHost + "Origin: http://\r\n" + kAuth, kPing,
         403, forbidden},
        {"no token", "POST", "/mcp", kHost, kPing, 401, unauthorized},
        {"lower-case bearer", "POST", "/mcp",
         kHost + "Authorization: bearer secret-token-0123456789\r\n", kPing, 401, unauthorized},
        {"blanks around token", "POST", "/mcp",
         kHost + "Authorization: Bearer    secret-token-0123456789  \r\n", kPing, 200, pong},
        {"wrong token same length", "POST", "/mcp",
         kHost + "Authorization: Bearer secret-token-0123456780\r\n", kPing, 401, unauthorized},
        {"path token", "POST", "/mcp/secret-token-0123456789", kHost, kPing, 200, pong},
        {"path token escaped", "POST", "/mcp/secret%2Dtoken-0123456789", kHost, kPing, 200, pong},
        {"path token not trimmed", "POST", "/mcp/secret-token-0123456789%20", kHost, kPing, 401,
         unauthorized},
        {"other path", "POST", "/other", kHost + kAuth, kPing, 404},
        {"get", "GET", "/mcp", kHost + kAuth, "", 405, "", "allow", "POST, DELETE"},
        {"get without token", "GET", "/mcp", kHost, "", 401, unauthorized},
        {"get from afar", "GET", "/mcp", "Host: evil.example\r\n", "", 403, forbidden},
        {"delete", "DELETE", "/mcp", kHost + kAuth, "", 204, ""},
        {"empty body", "POST", "/mcp", kHost + kAuth, "", 400,
         R"({"error":{"code":-32700,"message":"That was not JSON."},"id":null,"jsonrpc":"2.0"})"},
        {"json text", "POST", "/mcp", kHost + kAuth, R"("hello")", 200,
         R"({"error":{"code":-32600,"message":"That is not a request."},"id":null,"jsonrpc":"2.0"})"},
        {"empty batch", "POST", "/mcp", kHost + kAuth, "[]", 202, ""},
        {"batch of notifications and numbers", "POST", "/mcp", kHost + kAuth,
         R"([{"method":"ping"},1,2])", 202, ""},
        {"batch of one", "POST", "/mcp", kHost + kAuth, "[" + kPing + "]", 200, "[" + pong + "]"},
        {"batch of 51", "POST", "/mcp", kHost + kAuth, fifty_one, 200,
         R"({"error":{"code":-32600,"message":"That is not a request."},"id":null,"jsonrpc":"2.0"})"},
        {"too deep", "POST", "/mcp", kHost + kAuth,
         R"({"jsonrpc":"2.0","id":)" + std::string(100, '[') + std::string(100, ']') + "}", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawHttp client(server->port());
        auto answer = client.exchange(request(c.method, c.path, c.headers, c.body));
        EXPECT_EQ(answer.status, c.status);
        if (!c.body_is.empty()) {
            EXPECT_EQ(answer.body, c.body_is);
        }
        if (!c.header_name.empty()) {
            EXPECT_EQ(answer.header(c.header_name), c.header_value);
        }
    }
}

TEST_F(EndpointTest, EmptyTokenNeverReachesTheEngine) {
    RawHttp client(server->port());
    EXPECT_EQ(client.exchange(request("POST", "/mcp", kHost, kPing)).status, 401);
    EXPECT_EQ(host->token_reads, 0);
    EXPECT_EQ(client.exchange(request("POST", "/mcp", kHost + "Authorization: Bearer x\r\n", kPing))
                  .status,
              401);
    EXPECT_EQ(host->token_reads, 1);
}

TEST_F(EndpointTest, BodyLimitIsTwoMebibytes) {
    std::string exact(kMaxBodyBytes, ' ');
    exact.replace(0, kPing.size(), kPing);
    RawHttp a(server->port());
    EXPECT_EQ(a.exchange(request("POST", "/mcp", kHost + kAuth, exact)).status, 200);
    // The length alone decides: the answer comes before the body is sent.
    RawHttp b(server->port());
    std::string whole = request("POST", "/mcp", kHost + kAuth, exact + " ");
    auto over = b.exchange(whole.substr(0, whole.find("\r\n\r\n") + 4));
    EXPECT_EQ(over.status, 413);
}

TEST_F(EndpointTest, InitializeMakesASessionWhoseClientNamesLaterRequests) {
    RawHttp client(server->port());
    auto init = client.exchange(request(
        "POST", "/mcp", kHost + kAuth,
        R"({"jsonrpc":"2.0","id":7,"method":"initialize","params":{"clientInfo":{"name":"claude-code/1.2"}}})"));
    ASSERT_EQ(init.status, 200);
    std::string session = init.header("mcp-session-id");
    ASSERT_EQ(session.size(), 32u);
    host->answer("library", nlohmann::json{{"products", nlohmann::json::array()}});
    const std::string call =
        R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"list_apps"}})";
    // The session names the client; a DELETE removes nothing.
    EXPECT_EQ(client
                  .exchange(request("DELETE", "/mcp",
                                    kHost + kAuth + "mcp-session-id: " + session + "\r\n", ""))
                  .status,
              204);
    ASSERT_EQ(client
                  .exchange(request("POST", "/mcp",
                                    kHost + kAuth + "mcp-session-id: " + session + "\r\n", call))
                  .status,
              200);
    // x-client wins over the session, even when it is only a tab.
    ASSERT_EQ(client
                  .exchange(request(
                      "POST", "/mcp",
                      kHost + kAuth + "mcp-session-id: " + session + "\r\nx-client: \t\r\n", call))
                  .status,
              200);
    ASSERT_EQ(
        client
            .exchange(request("POST", "/mcp",
                              kHost + kAuth + "x-client: " + std::string(100, 'z') + "\r\n", call))
            .status,
        200);
    ASSERT_EQ(client.exchange(request("POST", "/mcp", kHost + kAuth + "x-client:  YOU \r\n", call))
                  .status,
              200);
    ASSERT_EQ(host->seen.size(), 5u);
    EXPECT_EQ(host->seen[0], (std::pair<std::string, std::string>{"Claude Code", "connected"}));
    EXPECT_EQ(host->seen[1].first, "Claude Code");
    EXPECT_EQ(host->seen[1].second, "used list apps");
    EXPECT_EQ(host->seen[2].first, "Your AI");
    EXPECT_EQ(host->seen[3].first, std::string(60, 'z'));
    EXPECT_EQ(host->seen[4].first, "Your AI");
}

TEST_F(EndpointTest, StoppingClosesKeptConnections) {
    RawHttp client(server->port());
    ASSERT_EQ(client.exchange(request("POST", "/mcp", kHost + kAuth, kPing)).status, 200);
    server->stop();
    EXPECT_TRUE(client.closed_by_server());
}

TEST(EndpointTimeouts, ASlowRequestIsCutOff) {
    auto host = std::make_shared<FakeHost>();
    HttpServerOptions options;
    options.read_timeout = std::chrono::milliseconds(200);
    auto opened = McpHttpServer::open(0, McpState{host, std::make_shared<SessionList>()}, options);
    ASSERT_TRUE(opened);
    RawHttp client((*opened)->port());
    client.send("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n");  // and nothing more
    EXPECT_TRUE(client.closed_by_server());
    EXPECT_EQ(host->token_reads, 0);
}

TEST(HeaderRules, ClientDisplayNames) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Claude Code for VS Code", "Claude"},
        {"claude-code/1.2", "Claude Code"},
        {"CLAUDE CODE", "Claude Code"},
        {"Cursor", "Cursor"},
        {"openai-codex", "Codex"},
        {"Gemini CLI", "Gemini"},
        {"   ", "Your AI"},
        {"", "Your AI"},
        {"My Agent", "My Agent"},
        {std::string(50, 'x'), std::string(40, 'x')},
        {"A\x01gent\x7f", "Agent"},
    };
    for (const auto& [announced, shown] : cases) {
        EXPECT_EQ(client_display_name(announced), shown) << announced;
    }
}

TEST(HeaderRules, HostAndOriginParts) {
    EXPECT_EQ(host_part("localhost:4790"), "localhost");
    EXPECT_EQ(host_part("127.0.0.1:"), "127.0.0.1");
    EXPECT_EQ(host_part("[::1]:4790"), "[::1]");
    EXPECT_EQ(host_part("localhost:47a0"), "localhost:47a0");
    EXPECT_TRUE(is_local_origin("http://localhost"));
    EXPECT_FALSE(is_local_origin("localhost"));
    EXPECT_TRUE(tokens_equal("abc", "abc"));
    EXPECT_FALSE(tokens_equal("abc", "abd"));
    EXPECT_FALSE(tokens_equal("abc", "abcd"));
}

}  // namespace
}  // namespace velmora::mcp
