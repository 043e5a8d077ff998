/*
 * Checks how a typed text or link becomes an AppRef: an App Store id, a Google Play package, plain
 * text, or nothing at all. A table of inputs drives parse_app_ref, with small helpers building the
 * expected values, and a second test covers the query and country helpers on their own.
 */
#include "velmora/stores/read/app_ref.hpp"

#include <gtest/gtest.h>

#include "velmora/stores/http/http_url.hpp"

namespace velmora::stores {
namespace {

// An expected nullopt means the input names nothing, as with blanks or a store link that has no
// usable app in it. Input that merely looks like no id or package is still a TextRef.
struct Case {
    const char* text;
    std::optional<AppRef> expected;
};

// The country is unset unless given, so a row without one also checks that an unknown code such as
// "xx" was dropped while the id was kept.
AppRef apple(const char* id, std::optional<std::string> country = std::nullopt) {
    return AppStoreRef{id, std::move(country)};
}
AppRef play(const char* package, std::optional<std::string> country = std::nullopt) {
    return GooglePlayRef{package, std::move(country)};
}
AppRef text(const char* t) {
    return TextRef{t};
}

TEST(AppRef, WhatATypedTextNames) {
    // Six digits make an id, but five after "id" or thirteen bare ones stay text. With two id
    // segments in a link the last one counts. A bare package needs two dots: "com.example.app" is
    // one, "com.example" is text.
    const Case cases[] = {
        {"", std::nullopt},
        {" \t\u00a0\n", std::nullopt},
        {"id123456789", apple("123456789")},
        {"  123456789  ", apple("123456789")},
        {"123456", apple("123456")},
        {"id12345", text("id12345")},
        {"1234567890123", text("1234567890123")},
        {"id", text("id")},
        {"https://apps.apple.com/us/app/some-name/id123456789", apple("123456789", "us")},
        {"apps.apple.com/us/app/some-name/id123456789", apple("123456789", "us")},
        {"https://www.www.apps.apple.com/DE/app/x/id123456789?l=en", apple("123456789", "de")},
        {"https://apps.apple.com/xx/app/x/id123456789", apple("123456789")},
        {"https://apps.apple.com/usa/app/x/id123456789", apple("123456789")},
        {"https://apps.apple.com/app/id123456789", apple("123456789")},
        {"https://apps.apple.com/us/app/id111111/id222222", apple("222222", "us")},
        {"https://apps.apple.com/us/app/some-name", std::nullopt},
        {"https://itunes.apple.com/gb/app/id123456789", apple("123456789", "gb")},
        {"https://play.google.com/store/apps/details?id=com.example.app&gl=DE",
         play("com.example.app", "de")},
        {"play.google.com/store/apps/details?hl=en&id=com.example.app", play("com.example.app")},
        {"https://play.google.com/whatever?id=com.example.app&gl=XX", play("com.example.app")},
        {"https://play.google.com/store/apps/details?gl=us", std::nullopt},
        {"https://play.google.com/store/apps/details?id=not-a-package", std::nullopt},
        {"https://example.com/us/app/id123456789", std::nullopt},
        {"Apps.apple.com/us/app/id123456789", text("Apps.apple.com/us/app/id123456789")},
        {"com.example.app", play("com.example.app")},
        {"com.example", text("com.example")},
        {"my app.example.com", text("my app.example.com")},
        {"Photo Editor", text("Photo Editor")},
        {"://", text("://")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_app_ref(c.text), c.expected) << c.text;
    }
}

TEST(AppRef, QueryValueAndCountryCode) {
    // "&&" leaves an empty pair, and "id" comes twice plainly and once more as "%69d". The first
    // one answers, with its plus sign read as a space.
    auto url = Url::parse("https://x.test/p?a=1&&id=first+one&id=second&%69d=x&gl=%44E");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(query_value(*url, "id"), "first one");
    EXPECT_EQ(query_value(*url, "gl"), "DE");
    EXPECT_EQ(query_value(*url, "zz"), std::nullopt);
    EXPECT_EQ(query_value(*Url::parse("https://x.test/p"), "id"), std::nullopt);
    EXPECT_EQ(country_code("US"), "us");
    EXPECT_EQ(country_code("de"), "de");
    // Two letters are not enough: the code must be a known country. Blanks around it are not
    // trimmed either.
    EXPECT_EQ(country_code("xx"), std::nullopt);
    EXPECT_EQ(country_code(" us"), std::nullopt);
}

}  // namespace
}  // namespace velmora::stores
