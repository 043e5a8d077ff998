#include "velmora/stores/http/pictures.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <thread>

#include "support/fake_proxy.hpp"
#include "support/fake_store_server.hpp"
#include "velmora/stores/http/store_client.hpp"

namespace velmora::stores {
namespace {

using namespace std::chrono_literals;
using testing::FakeStoreServer;
using testing::FixedJitter;

TEST(PictureHost, OnlyTheStoresImageHosts) {
    struct Case {
        const char* host;
        bool allowed;
    };
    const Case cases[] = {
        {"is1-ssl.mzstatic.com", true},
        {"a.b.mzstatic.com", true},
        {"mzstatic.com", false},
        {".mzstatic.com", false},
        {"evilmzstatic.com", false},
        {"mzstatic.com.example.com", false},
        {"play-lh.googleusercontent.com", true},
        {"x.play-lh.googleusercontent.com", false},
        {"lh3.googleusercontent.com", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_picture_host(c.host), c.allowed) << c.host;
    }
}

class Pictures : public ::testing::Test {
  protected:
    StoreResult<std::vector<std::uint8_t>> fetch(std::string_view address) {
        return fetch_picture(*client, address);
    }

    core::ManualClock clock;
    FixedJitter jitter{0.5};
    FakeStoreServer server;
    std::shared_ptr<StoreClient> client = server.make_client(&clock, &jitter);
};

TEST_F(Pictures, BytesComeBackUnchangedWithoutPacing) {
    const std::string png("\x89PNG\r\n\x1a\n\xff\xfe\x00\x01", 12);
    server.answer("/image/thumb/icon.png", 200, png, "image/png");
    for (const char* address : {"https://is1-ssl.mzstatic.com/image/thumb/icon.png",
                                "https://PLAY-LH.googleusercontent.com/image/thumb/icon.png",
                                "https://is2-ssl.mzstatic.com/image/thumb/icon.png"}) {
        auto bytes = fetch(address);
        ASSERT_TRUE(bytes.has_value()) << address << ": " << debug_store_error(bytes.error());
        EXPECT_EQ(std::string(bytes->begin(), bytes->end()), png);
    }
    EXPECT_EQ(clock.slept(), 0ns);
    const auto requests = server.requests();
    EXPECT_EQ(requests[1].host, "play-lh.googleusercontent.com");
    EXPECT_EQ(requests[0].header("accept-language"), "");  // no header but the User-Agent
    EXPECT_EQ(requests[0].header("user-agent"),
              "Velmora/0.1.12 (desktop app; +https://velmora.app)");
}

TEST_F(Pictures, RefusedAddresses) {
    EXPECT_EQ(fetch("https://mzstatic.com/icon.png"), std::unexpected(StoreError::not_allowed()));
    EXPECT_EQ(fetch("https://mzstatic.com.example.com/icon.png"),
              std::unexpected(StoreError::not_allowed()));
    EXPECT_EQ(fetch("https://apps.apple.com/icon.png"), std::unexpected(StoreError::not_allowed()));
    auto unparsable = fetch("no address");
    ASSERT_FALSE(unparsable.has_value());
    EXPECT_EQ(unparsable.error().kind(), StoreErrorKind::unreadable);
    // http passes the host check, then the client refuses it without sending.
    auto plain = fetch("http://is1-ssl.mzstatic.com/icon.png");
    ASSERT_FALSE(plain.has_value());
    EXPECT_EQ(plain.error().kind(), StoreErrorKind::unreadable);
    EXPECT_FALSE(plain.error().text().empty());
    EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(Pictures, StatusesAreHttpErrors) {
    struct Case {
        int status;
        std::optional<StoreError> error;
    };
    const Case cases[] = {
        {404, StoreError::http(404)}, {410, StoreError::http(410)}, {403, StoreError::http(403)},
        {429, StoreError::http(429)}, {500, StoreError::http(500)}, {204, std::nullopt},
    };
    for (const auto& c : cases) {
        server.answer("/p.jpg", c.status, "", "image/jpeg");
        auto bytes = fetch("https://is1-ssl.mzstatic.com/p.jpg");
        if (c.error) {
            EXPECT_EQ(bytes, std::unexpected(*c.error)) << c.status;
        } else {
            ASSERT_TRUE(bytes.has_value()) << c.status;
            EXPECT_TRUE(bytes->empty());
        }
    }
}

TEST_F(Pictures, EveryHopPassesTheSameChecks) {
    // Hosts listed first stand for what their names resolve to; every other host is the fake.
    const std::string fake = "127.0.0.1:" + std::to_string(server.port());
    HttpOptions options = server.http_options();
    options.connect_timeout = 2s;
    options.test_transport->connect_to = {
        "loop.mzstatic.com::127.0.0.2:" + std::to_string(server.port()),
        "ten.mzstatic.com::10.20.30.40:443",
        "home.mzstatic.com::192.168.1.1:443",
        "metadata.mzstatic.com::169.254.169.254:80",
        "six.mzstatic.com::[::1]:" + std::to_string(server.port()),
        "mapped.mzstatic.com::[::ffff:127.0.0.1]:" + std::to_string(server.port()),
        "::" + fake,
    };
    StoreClientOptions client_options = server.client_options(&clock, &jitter);
    client_options.http = options;
    auto guarded = build_store_client(client_options);
    ASSERT_TRUE(guarded.has_value());
    server.answer("/real.jpg", 200, "jpeg bytes", "image/jpeg");

    struct Case {
        const char* name;
        const char* address;  // fetched directly, or the target of a 302 when `redirect`
        bool redirect;
        bool allowed;
    };
    const Case cases[] = {
        {"picture host", "https://is2-ssl.mzstatic.com/real.jpg", true, true},
        {"relative", "/real.jpg", true, true},
        {"default port written out", "https://is2-ssl.mzstatic.com:443/real.jpg", true, true},
        {"another store host", "https://apps.apple.com/real.jpg", true, false},
        {"loopback address", "https://127.0.0.1:8443/real.jpg", true, false},
        {"localhost", "https://localhost/real.jpg", true, false},
        {"user-info", "https://me:secret@is2-ssl.mzstatic.com/real.jpg", true, false},
        {"user-info", "https://me:secret@is1-ssl.mzstatic.com/real.jpg", false, false},
        {"user name only", "https://me@is1-ssl.mzstatic.com/real.jpg", false, false},
        {"other port", "https://is2-ssl.mzstatic.com:8443/real.jpg", true, false},
        {"other port", "https://is1-ssl.mzstatic.com:8443/real.jpg", false, false},
        {"http", "http://is2-ssl.mzstatic.com/real.jpg", true, false},
        {"resolves to loopback", "https://loop.mzstatic.com/real.jpg", true, false},
        {"resolves to loopback", "https://loop.mzstatic.com/real.jpg", false, false},
        {"resolves to IPv6 loopback", "https://six.mzstatic.com/real.jpg", false, false},
        {"resolves to mapped loopback", "https://mapped.mzstatic.com/real.jpg", false, false},
        {"resolves to private", "https://ten.mzstatic.com/real.jpg", true, false},
        {"resolves to private", "https://home.mzstatic.com/real.jpg", false, false},
        {"resolves to link-local", "https://metadata.mzstatic.com/real.jpg", true, false},
    };
    for (const auto& c : cases) {
        const std::size_t before = server.request_count();
        std::string first = c.address;
        if (c.redirect) {
            server.answer("/moved.jpg", 302, "", "image/jpeg", {{"Location", c.address}});
            first = "https://is1-ssl.mzstatic.com/moved.jpg";
        }
        auto bytes = fetch_picture(**guarded, first);
        const std::size_t sent = server.request_count() - before;
        if (c.allowed) {
            ASSERT_TRUE(bytes.has_value()) << c.name << ": " << debug_store_error(bytes.error());
            EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "jpeg bytes") << c.name;
            EXPECT_EQ(sent, 2u) << c.name;
            continue;
        }
        ASSERT_FALSE(bytes.has_value()) << c.name << " " << c.address;
        // http is refused by the client itself; everything else is not allowed.
        if (std::string_view(c.address).starts_with("http:")) {
            EXPECT_EQ(bytes.error().kind(), StoreErrorKind::unreadable) << c.name;
        } else {
            EXPECT_EQ(bytes, std::unexpected(StoreError::not_allowed()))
                << c.name << " " << c.address;
        }
        // Only the first hop of a redirect reached the fake; nothing was sent with credentials.
        EXPECT_EQ(sent, c.redirect ? 1u : 0u) << c.name << " " << c.address;
    }
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.header("authorization"), "") << request.target;
    }
}

// The system's proxy (the proxy environment variables): pictures go through it, the
// connection to the proxy on this computer being the one exception to the public-address rule,
// while a host in its no-proxy list is connected to directly and still checked, and every hop
// still passes the picture checks.
TEST_F(Pictures, TheSystemsProxyCarriesPicturesAndItsNoProxyHostsAreChecked) {
    server.answer("/real.jpg", 200, "jpeg bytes", "image/jpeg");
    // The picture host's name resolves to this computer: connected to directly, it is refused.
    const std::string port = std::to_string(server.port());
    struct Case {
        const char* name;
        const char* no_proxy;
        const char* address;  // fetched, or the target of a 302 when `redirect`
        bool redirect;
        bool allowed;
        std::size_t tunnels;  // CONNECTs the proxy got
    };
    const Case cases[] = {
        {"through the proxy", "", "https://is1-ssl.mzstatic.com/real.jpg", false, true, 1},
        {"redirected through it", "example.com", "https://is2-ssl.mzstatic.com/real.jpg", true,
         true, 2},
        {"no-proxy host", "is1-ssl.mzstatic.com", "https://is1-ssl.mzstatic.com/real.jpg", false,
         false, 0},
        {"no-proxy domain", ".mzstatic.com", "https://is1-ssl.mzstatic.com/real.jpg", false, false,
         0},
        {"no proxy for any host", "*", "https://is1-ssl.mzstatic.com/real.jpg", false, false, 0},
        {"redirected to another port", "", "https://is2-ssl.mzstatic.com:8443/real.jpg", true,
         false, 1},
        {"redirected with user-info", "", "https://me:pw@is2-ssl.mzstatic.com/real.jpg", true,
         false, 1},
        {"redirected to http", "", "http://is2-ssl.mzstatic.com/real.jpg", true, false, 1},
    };
    for (const auto& c : cases) {
        testing::FakeProxy proxy(server.port());
        HttpOptions options = server.http_options();
        options.connect_timeout = 2s;
        options.test_transport->connect_to = {
            "is1-ssl.mzstatic.com::127.0.0.2:" + port,
            "is2-ssl.mzstatic.com::127.0.0.2:" + port,
            "::127.0.0.1:" + port,
        };
        options.system_proxy = SystemProxy{proxy.address(), c.no_proxy};
        StoreClientOptions client_options = server.client_options(&clock, &jitter);
        client_options.http = options;
        auto proxied = build_store_client(client_options);
        ASSERT_TRUE(proxied.has_value());
        std::string first = c.address;
        if (c.redirect) {
            server.answer("/moved.jpg", 302, "", "image/jpeg", {{"Location", c.address}});
            first = "https://is1-ssl.mzstatic.com/moved.jpg";
        }
        auto bytes = fetch_picture(**proxied, first);
        if (c.allowed) {
            ASSERT_TRUE(bytes.has_value()) << c.name << ": " << debug_store_error(bytes.error());
            EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "jpeg bytes") << c.name;
        } else {
            ASSERT_FALSE(bytes.has_value()) << c.name;
            if (!std::string_view(c.address).starts_with("http:")) {
                EXPECT_EQ(bytes, std::unexpected(StoreError::not_allowed())) << c.name;
            }
        }
        const auto lines = proxy.request_lines();
        EXPECT_EQ(lines.size(), c.tunnels) << c.name;
        for (const auto& line : lines) {
            EXPECT_TRUE(line.starts_with("CONNECT ")) << c.name << ": " << line;
        }
    }
}

TEST(SystemProxy, ReadFromTheEnvironmentAsTheHttpLibraryReadsIt) {
    const char* names[] = {"https_proxy", "HTTPS_PROXY", "all_proxy",
                           "ALL_PROXY",   "no_proxy",    "NO_PROXY"};
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    for (const char* name : names) {
        const char* value = std::getenv(name);
        saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        ::unsetenv(name);
    }
    EXPECT_EQ(system_proxy_from_environment(), std::nullopt);
    ::setenv("ALL_PROXY", "socks5h://10.0.0.1:1080", 1);
    ::setenv("NO_PROXY", "localhost", 1);
    auto found = system_proxy_from_environment();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->url, "socks5h://10.0.0.1:1080");
    EXPECT_EQ(found->no_proxy, "localhost");
    ::setenv("https_proxy", "", 1);  // empty counts as unset
    ::setenv("HTTPS_PROXY", "http://127.0.0.1:3128", 1);
    ::setenv("no_proxy", ".example.com", 1);
    found = system_proxy_from_environment();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->url, "http://127.0.0.1:3128");
    EXPECT_EQ(found->no_proxy, ".example.com");
    for (const auto& [name, value] : saved) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
}

TEST_F(Pictures, SizeCapHoldsWhileStreaming) {
    server.answer("/exact.png", 200, std::string(kMaxBodyBytes, 'p'), "image/png");
    server.answer("/over.png", 200, std::string(kMaxBodyBytes + 1, 'p'), "image/png");
    auto exact = fetch("https://is1-ssl.mzstatic.com/exact.png");
    ASSERT_TRUE(exact.has_value());
    EXPECT_EQ(exact->size(), 12'582'912u);
    EXPECT_EQ(fetch("https://is1-ssl.mzstatic.com/over.png"),
              std::unexpected(StoreError::unreadable("the picture is too large")));
}

TEST_F(Pictures, ManyThreadsShareOneClient) {
    server.answer("/shared.png", 200, std::string(200'000, 's'), "image/png");
    std::atomic<int> fetched{0};
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < 4; ++i) {
                    auto bytes = fetch("https://is1-ssl.mzstatic.com/shared.png");
                    if (bytes && bytes->size() == 200'000) {
                        ++fetched;
                    }
                }
            });
        }
    }
    EXPECT_EQ(fetched.load(), 32);
}

TEST_F(Pictures, StoppedRequestsEndWithoutAnAnswer) {
    server.answer("/p.png", 200, "bytes", "image/png");
    std::stop_source stop;
    stop.request_stop();
    auto bytes = fetch_picture(*client, "https://is1-ssl.mzstatic.com/p.png", stop.get_token());
    ASSERT_FALSE(bytes.has_value());
    // A stop is no fault of the store: it must not count toward a broken source.
    EXPECT_EQ(bytes.error().kind(), StoreErrorKind::offline);

    // A stopped page request does not wait for its slot either.
    auto page = store_get(*client, "https://apps.apple.com/us/app/id1", {}, JobSource::apple_page,
                          false, stop.get_token());
    ASSERT_FALSE(page.has_value());
    EXPECT_EQ(page.error().kind(), StoreErrorKind::offline);
    EXPECT_EQ(clock.slept(), 0ns);
}

}  // namespace
}  // namespace velmora::stores
