#include <gtest/gtest.h>

#include "velmora/stores/http/http_url.hpp"
#include "velmora/stores/http/store_client.hpp"
#include "velmora/stores/play/play_route.hpp"
#include "velmora/stores/read/rules.hpp"

namespace velmora::stores {
namespace {

using namespace std::chrono_literals;

Url url(std::string_view text) {
    auto parsed = Url::parse(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(*Url::parse("https://example.invalid/"));
}

TEST(StoreAddress, GooglePlayDetailsPagesOnly) {
    struct Case {
        const char* address;
        bool allowed;
    };
    const Case cases[] = {
        {"https://play.google.com/store/apps/details?id=com.a&hl=en&gl=US", true},
        {"https://play.google.com/store/apps/details?gl=US&id=com.a&id=com.b", true},
        {"https://play.google.com/store/apps/details", true},
        {"https://play.google.com/store/apps/details?id=com.a&&hl=en&", true},
        {"https://PLAY.Google.com/store/apps/details?id=com.a", true},
        {"https://play.google.com/store/apps/details?i%64=com.a", true},
        {"https://play.google.com/store/apps/details?id=com.a&utm_source=x", false},
        {"https://play.google.com/store/apps/details?id=com.a&=x", false},
        {"https://play.google.com/store/apps/details/?id=com.a", false},
        {"https://play.google.com/store/search?q=x&c=apps", false},
        {"https://play.google.com./store/search?q=x", false},
        {"https://apps.apple.com/us/app/id1?anything=1", true},
        {"https://itunes.apple.com/lookup?id=1&country=us", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_allowed_play_page(url(c.address)), c.allowed) << c.address;
    }
}

TEST(StoreAddress, GooglePlaySearchAddresses) {
    struct Case {
        const char* address;
        bool allowed;
    };
    const Case cases[] = {
        {"https://play.google.com/store/search?q=photo+editor&c=apps&hl=en&gl=US", true},
        {"https://play.google.com/store/search?q=x", true},
        {"https://play.google.com/store/search?q=x&c=movies", false},
        {"https://play.google.com/store/search?q=x&c=apps&price=1", false},
        {"https://play.google.com/store/search/?q=x", false},
        {"https://play.google.com/store/apps/details?id=x", false},
        {"https://apps.apple.com/store/search?q=x", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_play_search_address(url(c.address)), c.allowed) << c.address;
    }
}

TEST(StoreAddress, RetryAfterValues) {
    struct Case {
        const char* value;
        std::optional<std::chrono::seconds> seconds;
    };
    const Case cases[] = {
        {"120", 120s},
        {"+120", 120s},
        {"0", 0s},
        {"007", 7s},
        {"18446744073709551615", std::nullopt},  // does not fit a duration of seconds
        {"18446744073709551616", std::nullopt},  // over 64 bits
        {"-1", std::nullopt},
        {"1.5", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"", std::nullopt},
        {" 120", std::nullopt},
        {"Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt},
        {"12\x01", std::nullopt},
        {"1\xc3\xa9", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_retry_after(c.value), c.seconds) << c.value;
    }
}

TEST(StoreAddress, ProxyAddressWithPassword) {
    EXPECT_EQ(proxy_url_with_password("http://proxy.example:8080", std::nullopt),
              "http://proxy.example:8080/");
    EXPECT_EQ(proxy_url_with_password("http://ann@proxy.example:8080", "p@ss word"),
              "http://ann:p%40ss%20word@proxy.example:8080/");
    EXPECT_EQ(proxy_url_with_password("socks5h://proxy.example:1080", "x"),
              "socks5h://:x@proxy.example:1080/");
    // No scheme: read as an http proxy, with or without a password.
    EXPECT_EQ(proxy_url_with_password("proxy.example:3128", "x"), "http://:x@proxy.example:3128/");
    EXPECT_EQ(proxy_url_with_password("proxy.example:3128", std::nullopt),
              "http://proxy.example:3128/");
    EXPECT_EQ(proxy_url_with_password("http://[bad", "x"), std::nullopt);
    EXPECT_EQ(proxy_url_with_password("", std::nullopt), std::nullopt);
}

TEST(StoreAddress, ProxyAddressesForDisplayAndTheKeychain) {
    EXPECT_EQ(proxy_address_for_display("http://ann:secret@proxy.example:8080"),
              "http://proxy.example:8080/");
    EXPECT_EQ(proxy_address_for_display("ann:secret@proxy.example:8080"),
              "http://proxy.example:8080/");
    EXPECT_EQ(proxy_address_for_display("http://[bad"), std::nullopt);

    const auto split = split_proxy_password("socks5://ann:p%40ss@proxy.example:1080");
    ASSERT_TRUE(split.has_value());
    EXPECT_EQ(split->address, "socks5://ann@proxy.example:1080/");
    EXPECT_EQ(split->password, "p@ss");
    // Put back together, it is the address the route uses.
    EXPECT_EQ(proxy_url_with_password(split->address, *split->password),
              "socks5://ann:p%40ss@proxy.example:1080/");

    const auto plain = split_proxy_password("http://proxy.example:8080");
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->address, "http://proxy.example:8080");
    EXPECT_EQ(plain->password, std::nullopt);
}

TEST(StoreAddress, ProxiedClientsNeverShowCredentials) {
    auto client =
        build_proxied_client("http://ann:secret@proxy.example:8080", store_http_options());
    ASSERT_TRUE(client.has_value());
    EXPECT_EQ((*client)->proxy_address(), "http://proxy.example:8080/");

    auto bare = build_proxied_client("proxy.example:3128", store_http_options());
    ASSERT_TRUE(bare.has_value());
    EXPECT_EQ((*bare)->proxy_address(), "http://proxy.example:3128/");

    // An http proxy without a port listens on 80, as its address says (the HTTP library would
    // otherwise try 1080, its own default for proxies); the other schemes keep their defaults.
    const std::pair<const char*, const char*> ports[] = {
        {"http://proxy.example", "http://proxy.example:80/"},
        {"proxy.example", "http://proxy.example:80/"},
        {"http://ann:secret@proxy.example/", "http://proxy.example:80/"},
        {"https://proxy.example", "https://proxy.example/"},
        {"socks5h://proxy.example", "socks5h://proxy.example/"},
    };
    for (const auto& [address, used] : ports) {
        auto proxied = build_proxied_client(address, store_http_options());
        ASSERT_TRUE(proxied.has_value()) << address;
        EXPECT_EQ((*proxied)->proxy_address(), used) << address;
    }

    for (const char* bad : {"ftp://ann:secret@proxy.example", "http://ann:secret@[bad", "::"}) {
        auto refused = build_proxied_client(bad, store_http_options());
        ASSERT_FALSE(refused.has_value()) << bad;
        EXPECT_EQ(refused.error().kind(), StoreErrorKind::unreadable);
        EXPECT_TRUE(refused.error().text().starts_with("proxy address: "))
            << refused.error().text();
        EXPECT_EQ(refused.error().text().find("secret"), std::string::npos);
    }
}

TEST(StoreClient, StartsWithBuiltInRulesSpeedOneAndAClosedRoute) {
    auto client = build_store_client();
    ASSERT_TRUE(client.has_value());
    ASSERT_NE(current_rules(**client), nullptr);
    EXPECT_EQ(*current_rules(**client), default_rules());
    EXPECT_EQ(current_speed(**client), 1.0);
    const auto route = read_play_route(**client);
    EXPECT_EQ(route.proxy, nullptr);
    EXPECT_FALSE(route.own);
    EXPECT_FALSE(route.proxy_only);
    (*client)->set_speed(-4);  // kept as set; the pacing clamps it
    EXPECT_EQ(current_speed(**client), -4);
}

TEST(StoreAddress, UnparsableAddressesFailBeforeAnyRequest) {
    auto client = build_store_client();
    ASSERT_TRUE(client.has_value());
    auto answer = store_get(**client, "not a url", {}, JobSource::apple_page);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().kind(), StoreErrorKind::unreadable);
    EXPECT_FALSE(answer.error().text().empty());

    auto play =
        store_get(**client, "https://play.google.com/store/search?q=x", {}, JobSource::play);
    ASSERT_FALSE(play.has_value());
    EXPECT_EQ(play.error(), StoreError::not_allowed());
}

}  // namespace
}  // namespace velmora::stores
