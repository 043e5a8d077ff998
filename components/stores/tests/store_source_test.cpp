#include "velmora/stores/store_source.hpp"

#include <gtest/gtest.h>

#include "velmora/stores/store_client.hpp"

namespace velmora::stores {
namespace {

// A client whose every connection would go to a closed loopback port: a request that is sent by
// mistake fails as Offline instead of reaching the internet.
std::shared_ptr<StoreClient> unreachable_client() {
    StoreClientOptions options;
    options.http.connect_timeout = std::chrono::milliseconds(500);
    options.http.test_transport = TestTransport{{"::127.0.0.1:1"}, ""};
    auto client = build_store_client(options);
    EXPECT_TRUE(client.has_value());
    return *client;
}

TEST(StoreSource, IdsAndCountriesThatCannotBelongToTheStoreSendNothing) {
    StoreSource source(unreachable_client(), false);
    const auto not_found = StoreError::not_found();
    EXPECT_EQ(source.fetch_app_page("12a4", "us").error(), not_found);
    EXPECT_EQ(source.fetch_page_reviews("12a4", "us").error(), not_found);
    EXPECT_EQ(source.fetch_app_page("123", "u").error(), not_found);
    EXPECT_EQ(source.fetch_app_page("123", "u/").error(), not_found);
    EXPECT_EQ(source.fetch_play_app("example", "us").error(), not_found);
    EXPECT_EQ(source.fetch_play_app("a..b", "us").error(), not_found);
    EXPECT_EQ(source.fetch_play_app("com.a.b", "u s").error(), not_found);
    EXPECT_EQ(source.fetch_hints("photo", "xx").error(), not_found);
    EXPECT_EQ(source.fetch_hints("photo", "usa").error(), not_found);
    EXPECT_EQ(source.app_store_search("photo", "../x", core::Platform::iphone).error(), not_found);
    EXPECT_EQ(source.lookup_apps({"1"}, "").error(), not_found);
    EXPECT_EQ(source.fetch_chart(ChartKind::free, std::nullopt, "us/x").error(), not_found);
    EXPECT_EQ(source.fetch_review_feed("1", "é", 1).error(), not_found);
    EXPECT_EQ(source.fetch_developer_apps("1", "1a").error(), not_found);
}

TEST(StoreSource, ALookupWithoutUsableIdsAnswersAtOnce) {
    StoreSource source(unreachable_client(), true);
    auto apps = source.lookup_apps({"abc", "12x"}, "us");
    ASSERT_TRUE(apps.has_value());
    EXPECT_TRUE(apps->empty());
    EXPECT_TRUE(source.catch_up());
}

TEST(StoreSource, PicturesOffTheImageHostsAreRefused) {
    StoreSource source(unreachable_client(), false);
    EXPECT_EQ(source.fetch_picture("https://example.com/a.png").error(), StoreError::not_allowed());
}

TEST(StoreSource, CountryCodesInAddresses) {
    EXPECT_TRUE(is_address_country("us"));
    EXPECT_TRUE(is_address_country("DE"));
    for (const char* bad : {"", "u", "usa", "u1", "é", "u ", "../"}) {
        EXPECT_FALSE(is_address_country(bad)) << bad;
    }
}

}  // namespace
}  // namespace velmora::stores
