/*
 * Checks which way a Play search leaves the computer: directly, through the user's proxy, or not
 * at all. A fixture links a store client to a fake store server, a hand-moved clock and a secret
 * store in memory; each test applies proxy settings to the client, sends a search and looks at the
 * result. What the fake store and the fake proxy recorded shows the way taken, and the movement of
 * the search schedule shows how many waits were spent. The settings must be applied before a
 * search, because a new client allows none.
 */
#include "velmora/stores/play/play_route.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_proxy.hpp"
#include "support/fake_store_server.hpp"
#include "velmora/stores/http/store_client.hpp"

namespace velmora::stores {
namespace {

using namespace std::chrono_literals;
using testing::FakeProxy;
using testing::FakeStoreServer;
using testing::FixedJitter;

// The parameters matter as well as the host and path: addresses with an extra parameter or another
// value for c are refused.
constexpr const char* kSearch =
    "https://play.google.com/store/search?q=photo+editor&c=apps&hl=en&gl=US";

// The members are declared in the order they depend on each other. The client is given pointers to
// the clock and the jitter, so these come before it and are destroyed after it, and the start time
// is read from a clock that already exists.
class PlayRouteTest : public ::testing::Test {
  protected:
    PlayRouteTest() {
        // The standing answer for searches; a test that needs another one sets it again for the
        // same path.
        server.answer("/store/search", 200, "<html>results</html>");
        StoreClientOptions options = server.client_options(&clock, &jitter);
        options.http.connect_timeout = 10s;
        options.http.total_timeout = 20s;
        client = *build_store_client(options);
    }

    void apply(std::string mode, std::optional<std::string> proxy) {
        apply_play_proxy(*client, PlaySettings{std::move(mode), std::move(proxy)}, secrets);
    }

    StoreResult<std::string> search() { return send_play_search(*client, kSearch); }

    // Requests that reached the store fake.
    std::size_t store_requests() const { return server.request_count(); }
    // How far the play_search schedule moved: one wait moves it one interval (10 s at f = 1).
    std::chrono::nanoseconds schedule_moved() {
        return client->limit(JobSource::play_search).next() - start;
    }

    core::ManualClock clock;
    FixedJitter jitter{0.5};
    FakeStoreServer server;
    MemorySecretStore secrets;
    std::shared_ptr<StoreClient> client;
    std::chrono::steady_clock::time_point start = clock.monotonic();
};

TEST_F(PlayRouteTest, RoutesBuiltFromTheSettings) {
    struct Case {
        const char* mode;
        std::optional<std::string> proxy;
        bool has_proxy;
        bool own;
        bool proxy_only;
    };
    // An address that can't be used leaves no proxy but keeps the mode: "proxy" stays proxy-only
    // and so sends nothing, while "proxy_then_own" still has the direct way. Modes are matched
    // exactly, so "Own" closes the route just as "off" does.
    const Case cases[] = {
        {"own", "http://127.0.0.1:3128", false, true, false},
        {"proxy", "http://127.0.0.1:3128", true, false, true},
        {"proxy_then_own", "http://127.0.0.1:3128", true, true, false},
        {"proxy", std::nullopt, false, false, true},
        {"proxy", "http://[not an address", false, false, true},
        {"proxy_then_own", "ftp://127.0.0.1", false, true, false},
        {"off", "http://127.0.0.1:3128", false, false, false},
        {"Own", std::nullopt, false, false, false},
    };
    for (const auto& c : cases) {
        apply(c.mode, c.proxy);
        const auto route = read_play_route(*client);
        EXPECT_EQ(route.proxy != nullptr, c.has_proxy) << c.mode;
        EXPECT_EQ(route.own, c.own) << c.mode;
        EXPECT_EQ(route.proxy_only, c.proxy_only) << c.mode;
    }
}

TEST_F(PlayRouteTest, ClosedRoutesAndAddressesSendNothing) {
    // The client starts with a route that allows no search.
    EXPECT_EQ(search(), std::unexpected(StoreError::not_allowed()));
    apply("off", std::nullopt);
    EXPECT_EQ(search(), std::unexpected(StoreError::not_allowed()));
    apply("proxy", "http://[not an address");
    EXPECT_EQ(search(), std::unexpected(StoreError::not_allowed()));

    // Own mode opens the route, so the refusals that follow come from the addresses alone.
    apply("own", std::nullopt);
    for (const char* address : {"https://play.google.com/store/search?q=x&c=apps&extra=1",
                                "https://play.google.com/store/search?q=x&c=games",
                                "https://play.google.com/store/apps/details?id=x",
                                "https://apps.apple.com/store/search?q=x", "not a url"}) {
        EXPECT_EQ(send_play_search(*client, address), std::unexpected(StoreError::not_allowed()))
            << address;
    }
    EXPECT_EQ(store_requests(), 0u);
    // A refused search is turned away before the wait, so it uses up no slot of the shared
    // schedule.
    EXPECT_EQ(schedule_moved(), 0ns);
}

TEST_F(PlayRouteTest, OwnModeSearchesFromThisComputer) {
    FakeProxy proxy(server.port());
    // A working proxy address is given on purpose: in own mode it has to be ignored.
    apply("own", proxy.address());
    EXPECT_EQ(search(), "<html>results</html>");
    EXPECT_TRUE(proxy.request_lines().empty());
    // The request lands on the fake server, yet it carries the real host name and the whole query.
    const auto r = server.requests().at(0);
    EXPECT_EQ(r.host, "play.google.com");
    EXPECT_EQ(r.target, "/store/search?q=photo+editor&c=apps&hl=en&gl=US");
    EXPECT_EQ(schedule_moved(), 10s);
}

TEST_F(PlayRouteTest, ProxySearchesGoThroughTheTunnel) {
    FakeProxy proxy(server.port());
    apply("proxy", proxy.address());
    EXPECT_EQ(search(), "<html>results</html>");
    ASSERT_EQ(proxy.request_lines().size(), 1u);
    // CONNECT asks the proxy for a tunnel, so the search itself is not in the proxy's request
    // line.
    EXPECT_TRUE(proxy.request_lines()[0].starts_with("CONNECT ")) << proxy.request_lines()[0];
    EXPECT_EQ(server.requests().at(0).host, "play.google.com");
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            // The old value is copied, because the memory getenv points to may change once setenv
            // runs.
            old_ = old;
        }
        ::setenv(name, value, 1);
    }
    ~ScopedEnv() {
        // An empty value and an unset variable are kept apart: the first is put back as empty, the
        // second is removed again.
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    // A copy would restore the variable a second time, possibly while the first object is still in
    // use.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    // Just the pointer is kept, so the name has to outlive the object; the string literals used
    // below do.
    const char* name_;
    std::optional<std::string> old_;
};

TEST_F(PlayRouteTest, TheSystemsNoProxyListNeverBypassesTheUsersProxy) {
    // The user chose "proxy": a system setting that exempts every host from proxies must not
    // send the search out from this computer.
    ScopedEnv lower("no_proxy", "*");
    // Both spellings are set, since a program may read either. The environment belongs to the
    // whole process, so leaving them set would affect later tests.
    ScopedEnv upper("NO_PROXY", "*");
    FakeProxy proxy(server.port());
    apply("proxy", proxy.address());
    EXPECT_EQ(search(), "<html>results</html>");
    ASSERT_EQ(proxy.request_lines().size(), 1u);
    EXPECT_TRUE(proxy.request_lines()[0].starts_with("CONNECT ")) << proxy.request_lines()[0];
}

TEST_F(PlayRouteTest, RefusingProxyFallsBackAtOnceWithoutASecondWait) {
    // Nothing listens on this port, so the connection to the proxy is refused at once.
    apply("proxy_then_own", "http://127.0.0.1:" + std::to_string(testing::closed_port()));
    EXPECT_EQ(search(), "<html>results</html>");
    EXPECT_EQ(store_requests(), 1u);
    // The failed try and the direct one share a single wait of 10 s. A second wait would have
    // moved the schedule by 20 s.
    EXPECT_EQ(schedule_moved(), 10s);

    // The fall-back's own answer is the result: here the store slows us down.
    server.answer("/store/search", 429, "", "text/plain", {{"Retry-After", "60"}});
    // The proxy is still refusing, so the 429 comes from the direct try. Its Retry-After of 60
    // seconds is passed on in the error.
    EXPECT_EQ(search(), std::unexpected(StoreError::slowed(60s)));
    EXPECT_EQ(schedule_moved(), 20s);
}

TEST_F(PlayRouteTest, ProxyOnlyModeReportsTheProxyDown) {
    apply("proxy", "http://127.0.0.1:" + std::to_string(testing::closed_port()));
    EXPECT_EQ(search(), std::unexpected(StoreError::proxy_down()));

    // A proxy that never answers, with a short connect limit (15 s in the app).
    StoreClientOptions options = server.client_options(&clock, &jitter);
    // The silent proxy uses up the whole connect limit, so a short one keeps the test quick.
    options.http.connect_timeout = 200ms;
    auto impatient = *build_store_client(options);
    FakeProxy silent(server.port(), FakeProxy::Mode::silent);
    // The fixture's apply() works on its own client, so the settings go to the second client
    // directly.
    apply_play_proxy(*impatient, PlaySettings{"proxy", silent.address()}, secrets);
    EXPECT_EQ(send_play_search(*impatient, kSearch), std::unexpected(StoreError::proxy_down()));
    // Neither failure may fall back to a direct request in this mode.
    EXPECT_EQ(store_requests(), 0u);
}

TEST_F(PlayRouteTest, AProxyThatAnswersTooManyRequestsGivesNoTunnel) {
    // The proxy's own 429 is no answer of the store: the tunnel was not made.
    FakeProxy busy(server.port(), FakeProxy::Mode::busy);
    apply("proxy", busy.address());
    EXPECT_EQ(search(), std::unexpected(StoreError::proxy_down()));
    EXPECT_EQ(store_requests(), 0u);

    apply("proxy_then_own", busy.address());
    EXPECT_EQ(search(), "<html>results</html>");
    EXPECT_EQ(store_requests(), 1u);
    // Each of the two searches asked the busy proxy once; just the second went on to the store
    // directly.
    EXPECT_EQ(busy.request_lines().size(), 2u);
}

TEST_F(PlayRouteTest, StoreErrorsThroughTheProxyAreNotRetriedDirectly) {
    server.answer("/store/search", 429, "", "text/plain");
    FakeProxy proxy(server.port());
    apply("proxy_then_own", proxy.address());
    // A 429 without Retry-After gives the slowed error without a time. It came from the store
    // through a working tunnel, so it is the final answer and not a reason to try the direct way.
    EXPECT_EQ(search(), std::unexpected(StoreError::slowed()));
    EXPECT_EQ(store_requests(), 1u);  // the one through the proxy
    EXPECT_EQ(proxy.request_lines().size(), 1u);
}

TEST_F(PlayRouteTest, ProxyCredentialsTravelInTheProxyHeaderOnly) {
    FakeProxy proxy(server.port());
    // The password contains a colon, the character that also separates name and password, so the
    // tests cover that it is kept whole.
    proxy.require_credentials("ann", "s3cret:pw");
    const std::string bare = "127.0.0.1:" + std::to_string(proxy.port());

    // Without a keychain entry a proxy needing a password is refused (407 is no connection).
    apply("proxy", "http://ann@" + bare);
    EXPECT_EQ(search(), std::unexpected(StoreError::proxy_down()));

    // The password from the keychain.
    secrets.put(std::string(kPlayProxySecret), "s3cret:pw");
    // The settings are applied again after the change in the keychain, since the secrets are
    // handed over in that call.
    apply("proxy", "http://ann@" + bare);
    EXPECT_EQ(search(), "<html>results</html>");
    // The address that can be read back holds neither the user name nor the password.
    EXPECT_EQ(read_play_route(*client).proxy->proxy_address(), "http://" + bare + "/");

    // Credentials in the address itself still apply when the keychain has none.
    secrets.remove(kPlayProxySecret);
    // The colon inside the password is written as %3A, so that it can't be read as a separator; it
    // is decoded before use.
    apply("proxy", "http://ann:s3cret%3Apw@" + bare);
    EXPECT_EQ(search(), "<html>results</html>");

    const auto auth = proxy.authorizations();
    ASSERT_GE(auth.size(), 3u);
    EXPECT_EQ(auth.back(), "Basic YW5uOnMzY3JldDpwdw==");
    // The request lines of all searches so far are checked, so a password in the address must not
    // reach them either.
    for (const auto& line : proxy.request_lines()) {
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    }
}

// A refused tunnel tells the proxy's status; a request that never reached a proxy has none.
TEST_F(PlayRouteTest, ARefusedTunnelCarriesTheProxysStatus) {
    FakeProxy asks(server.port());
    asks.require_credentials("ann", "pw");
    // This proxy answers but can't reach its own target, so it reports 502 where a dead proxy
    // reports nothing.
    FakeProxy no_upstream(testing::closed_port());
    FakeProxy busy(server.port(), FakeProxy::Mode::busy);
    struct Case {
        std::string address;
        std::uint16_t status;
    };
    const std::vector<Case> cases = {
        {asks.address(), 407},
        {no_upstream.address(), 502},
        {busy.address(), 429},
        {"http://127.0.0.1:" + std::to_string(testing::closed_port()), 0},
    };
    for (const auto& c : cases) {
        // Uses the proxied client directly, because a Play search turns each of these cases into
        // the same proxy-down error and the status would be lost.
        auto proxied = build_proxied_client(c.address, client->http_options());
        ASSERT_TRUE(proxied) << c.address;
        auto answer = (*proxied)->get(HttpRequest{.url = *Url::parse(kSearch),
                                                  .headers = {},
                                                  .body_limit = kMaxBodyBytes,
                                                  .read_body_for = {},
                                                  .allow_redirect = {},
                                                  .stop = {},
                                                  .public_addresses_only = false});
        ASSERT_FALSE(answer) << c.address;
        // For the closed port the value is 0: no proxy answered, so there is no status to tell.
        EXPECT_EQ(answer.error().proxy_status, c.status) << c.address;
    }
}

}  // namespace
}  // namespace velmora::stores
