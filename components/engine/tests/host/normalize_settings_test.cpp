#include "velmora/engine/host/normalize_settings.hpp"

#include <gtest/gtest.h>

namespace velmora::engine {
namespace {

Settings normalized(std::function<void(Settings&)> change) {
    Settings s = default_settings();
    change(s);
    normalize_settings(s);
    return s;
}

TEST(NormalizeSettingsTest, DayCountsPortAndCountry) {
    EXPECT_EQ(normalized([](Settings& s) { s.apps_every = 0; }).apps_every, 1);
    EXPECT_EQ(normalized([](Settings& s) { s.apps_every = -3; }).apps_every, 1);
    EXPECT_EQ(normalized([](Settings& s) { s.rivals_every = 45; }).rivals_every, 30);
    EXPECT_EQ(normalized([](Settings& s) { s.ideas_every = 30; }).ideas_every, 30);
    EXPECT_EQ(normalized([](Settings& s) { s.ai_port = 80; }).ai_port, 4790);
    EXPECT_EQ(normalized([](Settings& s) { s.ai_port = 1023; }).ai_port, 4790);
    EXPECT_EQ(normalized([](Settings& s) { s.ai_port = 1024; }).ai_port, 1024);
    EXPECT_EQ(normalized([](Settings& s) { s.country = "US"; }).country, "US");
    EXPECT_EQ(normalized([](Settings& s) { s.country = "xx"; }).country, "us");
    EXPECT_EQ(normalized([](Settings& s) { s.country = "usa"; }).country, "us");
    EXPECT_EQ(normalized([](Settings& s) { s.country = "de"; }).country, "de");
}

TEST(NormalizeSettingsTest, CheckTime) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"7:05", "07:05"},  {"18:30", "18:30"},   {"0:0", "00:00"},      {"24:00", "06:00"},
        {"12:60", "06:00"}, {"7:30 PM", "06:00"}, {"18:30:00", "06:00"}, {"", "06:00"},
        {"7 am", "06:00"},  {"007:05", "06:00"},  {":05", "06:00"},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(normalized([&](Settings& s) { s.check_at = in; }).check_at, out);
    }
}

TEST(NormalizeSettingsTest, AlertsKeepExactlyTheNineRules) {
    EXPECT_EQ(normalized([](Settings& s) { s.alerts.when = "month"; }).alerts.when, "now");
    EXPECT_EQ(normalized([](Settings& s) { s.alerts.when = "Day"; }).alerts.when, "now");
    EXPECT_EQ(normalized([](Settings& s) { s.alerts.when = "week"; }).alerts.when, "week");
    const Settings s = normalized([](Settings& s) {
        s.alerts.rules.erase("rival");
        s.alerts.rules["extra"] = Rule{1, true, true, true};
        s.alerts.rules["top"] = Rule{3, false, true, false};
    });
    EXPECT_EQ(s.alerts.rules.size(), 9u);
    EXPECT_FALSE(s.alerts.rules.contains("extra"));
    EXPECT_EQ(s.alerts.rules.at("rival"), default_alerts().rules.at("rival"));
    EXPECT_EQ(s.alerts.rules.at("top"), (Rule{3, false, true, false}));
    EXPECT_EQ(normalized([](Settings& s) { s.alerts.rules.clear(); }).alerts, default_alerts());
}

TEST(NormalizeSettingsTest, PlayRouteTable) {
    struct Case {
        std::string asked;
        std::optional<PlayConsent> consent;
        std::optional<std::string> proxy;
        std::string result;
    };
    const PlayConsent own{"own", 1, "t"};
    const PlayConsent notice{"notice", 1, "t"};
    const PlayConsent old_own{"own", 0, "t"};
    const PlayConsent other{"other", 1, "t"};
    const std::string p = "http://proxy:8080";
    const std::vector<Case> cases = {
        {"proxy", own, p, "proxy"},
        {"proxy", notice, p, "proxy"},
        {"proxy", own, {}, "off"},
        {"proxy", notice, {}, "off"},
        {"own", own, p, "own"},
        {"own", own, {}, "own"},
        {"proxy_then_own", own, p, "proxy_then_own"},
        {"proxy_then_own", own, {}, "own"},
        {"own", notice, p, "proxy"},
        {"proxy_then_own", notice, p, "proxy"},
        {"own", notice, {}, "off"},
        {"proxy_then_own", notice, {}, "off"},
        {"own", old_own, p, "off"},
        {"own", {}, p, "off"},
        {"proxy", other, p, "off"},
        {"off", own, p, "off"},
        {"PROXY", own, p, "off"},
        {"proxy", own, "", "proxy"},  // an empty text counts as set
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked + " " + (c.consent ? c.consent->kind : "none") + " " +
                     (c.proxy ? "proxy" : "no proxy"));
        const Settings s = normalized([&](Settings& s) {
            s.play_ranks = c.asked;
            s.play_consent = c.consent;
            s.play_proxy = c.proxy;
        });
        EXPECT_EQ(s.play_ranks, c.result);
    }
}

TEST(NormalizeSettingsTest, AProxyPasswordNeverStaysInTheRecord) {
    EXPECT_EQ(normalized([](Settings& s) { s.play_proxy = "http://ann:secret@proxy:8080"; })
                  .play_proxy.value()
                  .find("secret"),
              std::string::npos);
    EXPECT_EQ(normalized([](Settings& s) { s.play_proxy = "http://proxy:8080"; }).play_proxy,
              "http://proxy:8080");
    // Only the password goes: the rest of the address stays exactly as it was written.
    const std::pair<const char*, const char*> kept[] = {
        {"http://u:pw@proxy.example:8080", "http://u@proxy.example:8080"},
        {"http://u:pw@proxy.example:8080/", "http://u@proxy.example:8080/"},
        {"http://u:p:w@proxy.example", "http://u@proxy.example"},
        {"http://:pw@proxy.example:8080", "http://proxy.example:8080"},
        {"http://u@proxy.example:8080", "http://u@proxy.example:8080"},
        {"socks5://ann:x@10.0.0.1:1080", "socks5://ann@10.0.0.1:1080"},
    };
    for (const auto& [given, stays] : kept) {
        EXPECT_EQ(normalized([&](Settings& s) { s.play_proxy = given; }).play_proxy, stays)
            << given;
    }
}

}  // namespace
}  // namespace velmora::engine
