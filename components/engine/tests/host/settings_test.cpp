#include "velmora/engine/host/settings.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace velmora::engine {
namespace {

TEST(SettingsTest, DefaultStoredFormIsOneExactLineThatReadsBack) {
    const std::string text = stored_settings_text(default_settings());
    EXPECT_EQ(text.size(), 1121u);
    EXPECT_EQ(text.find_first_of(" \n\t"), std::string::npos);
    EXPECT_TRUE(
        text.starts_with(R"({"checkAt":"06:00","appsEvery":1,"rivalsEvery":1,"ideasEvery":7,)"));
    EXPECT_NE(
        text.find(
            R"("alerts":{"rules":{"chart":{"value":100.0,"computer":true,"email":false,"telegram":false},"left":{"value":0.0,)"),
        std::string::npos);
    EXPECT_NE(text.find(R"("rating":{"value":0.1,)"), std::string::npos);
    EXPECT_TRUE(text.ends_with(
        R"("top":{"value":10.0,"computer":true,"email":false,"telegram":false}},"when":"now"},"playRanks":"off","playConsent":null,"playProxy":null})"));
    auto back = parse_settings(text);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, default_settings());
}

TEST(SettingsTest, AFullRecordRoundTrips) {
    Settings s = default_settings();
    s.check_at = "7:05";
    s.apps_every = -5;
    s.backup_folder = "/tmp/b\u00e4ck\"ups\n";
    s.ai_port = 65535;
    s.alerts.rules["extra"] = Rule{1.5, false, true, true};
    s.alerts.when = "week";
    s.play_consent = PlayConsent{"own", 4294967295u, "2025-01-01T00:00:00Z"};
    s.play_proxy = "http://proxy:8080";
    const std::string text = stored_settings_text(s);
    EXPECT_NE(text.find(R"("backupFolder":"/tmp/b)"
                        "\xc3\xa4"
                        R"(ck\"ups\n")"),
              std::string::npos);
    auto back = parse_settings(text);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, s);
}

TEST(SettingsTest, WhatReads) {
    struct Case {
        const char* text;
        std::function<void(Settings&)> expect;  // changes to the defaults
    };
    const std::vector<Case> cases = {
        {"{}", [](Settings&) {}},
        {"[]", [](Settings&) {}},
        {" {} \n\t", [](Settings&) {}},
        {R"({"appsEvery":3})", [](Settings& s) { s.apps_every = 3; }},
        {R"({"appsEvery":-5})", [](Settings& s) { s.apps_every = -5; }},
        {R"({"appsEvery":-9223372036854775808})", [](Settings& s) { s.apps_every = INT64_MIN; }},
        {R"({"aiPort":65535})", [](Settings& s) { s.ai_port = 65535; }},
        {R"({"aiPort":0})", [](Settings& s) { s.ai_port = 0; }},
        {R"({"CheckAt":"07:00","other":{"x":[1,{}]},"dup":1,"dup":2})", [](Settings&) {}},
        {R"({"backupFolder":null})", [](Settings&) {}},
        {R"({"alerts":{}})", [](Settings&) {}},
        {R"({"alerts":{"rules":{}}})", [](Settings& s) { s.alerts.rules.clear(); }},
        {R"({"alerts":{"when":"day"}})", [](Settings& s) { s.alerts.when = "day"; }},
        {R"({"alerts":[{"top":{}}]})",
         [](Settings& s) {
             s.alerts.rules = {{"top", Rule{}}};
         }},
        {R"({"alerts":{"rules":{"top":{"value":1},"top":[2,true,true]}}})",
         [](Settings& s) {
             s.alerts.rules = {{"top", Rule{2, true, true, false}}};
         }},
        {R"({"alerts":{"rules":{"top":{"value":1e2,"x":null}}}})",
         [](Settings& s) {
             s.alerts.rules = {{"top", Rule{100, false, false, false}}};
         }},
        {R"({"playConsent":{"kind":"own","version":1,"at":"now","more":1}})",
         [](Settings& s) {
             s.play_consent = PlayConsent{"own", 1, "now"};
         }},
        {R"({"playConsent":["notice",0,"x"]})",
         [](Settings& s) {
             s.play_consent = PlayConsent{"notice", 0, "x"};
         }},
        {R"(["08:00",2])",
         [](Settings& s) {
             s.check_at = "08:00";
             s.apps_every = 2;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Settings expected = default_settings();
        c.expect(expected);
        auto got = parse_settings(c.text);
        ASSERT_TRUE(got) << got.error().message;
        EXPECT_EQ(*got, expected);
    }
}

TEST(SettingsTest, WhatFails) {
    const std::vector<const char*> cases = {
        R"({"appsEvery":3.0})",
        R"({"appsEvery":"3"})",
        R"({"appsEvery":1e3})",
        R"({"appsEvery":9223372036854775808})",
        R"({"appsEvery":null})",
        R"({"aiPort":65536})",
        R"({"aiPort":-1})",
        R"({"aiPort":80.5})",
        R"({"checkAt":"06:00","checkAt":"07:00"})",
        R"({"checkAt":null})",
        R"({"checkAt":7})",
        R"({"catchUp":1})",
        R"({"catchUp":null})",
        R"({"backupFolder":3})",
        R"({"alerts":null})",
        R"({"alerts":{"when":"now","when":"day"}})",
        R"({"alerts":{"rules":[]}})",
        R"({"alerts":[{},"now",1]})",
        R"({"alerts":{"rules":{"top":{"value":1,"value":2}}}})",
        R"({"alerts":{"rules":{"top":{"computer":1}}}})",
        R"({"alerts":{"rules":{"top":[1,true,true,true,true]}}})",
        R"({"playConsent":{"kind":"own","version":1}})",
        R"({"playConsent":{"kind":"own","version":4294967296,"at":"x"}})",
        R"({"playConsent":{"kind":"own","kind":"own","version":1,"at":"x"}})",
        R"({"playConsent":["own",1]})",
        R"({"playConsent":["own",1,"x",2]})",
        R"({"playConsent":true})",
        R"({}x)",
        R"({} {})",
        R"("settings")",
        R"(3)",
        R"({"checkAt":)",
        "",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parse_settings(text));
    }
    // A 28th element of the array form.
    std::string long_array = "[";
    for (int i = 0; i < 28; ++i)
        long_array += (i ? ",null" : "null");
    EXPECT_FALSE(parse_settings(long_array + "]"));
}

TEST(SettingsTest, ABrokenTextReportsWhereReadingStopped) {
    auto got = parse_settings(R"({"checkAt":)");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().line, 1u);
    EXPECT_GT(got.error().column, 0u);
    auto type = settings_from_value(nlohmann::json::parse(R"({"rivalsEvery":2.5})"));
    ASSERT_FALSE(type);
    EXPECT_EQ(type.error().line, 0u);
    // Without a place, the failure names the member instead.
    EXPECT_EQ(type.error().message,
              "rivalsEvery: invalid type: floating point `2.5`, expected i64");
    // In a stored text the same failure knows where it stopped.
    auto placed = parse_settings("{\n  \"rivalsEvery\": 2.5}");
    ASSERT_FALSE(placed);
    EXPECT_EQ(placed.error().line, 2u);
    auto twice = parse_settings(R"({"checkAt":"06:00","checkAt":"07:00"})");
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error().message, "duplicate field `checkAt`");
    auto trailing = parse_settings("{} x");
    ASSERT_FALSE(trailing);
    EXPECT_EQ(trailing.error().message, "trailing characters");
}

TEST(SettingsTest, AnswerFormHoldsEveryMember) {
    Settings s = default_settings();
    s.play_consent = PlayConsent{"notice", 1, "t"};
    const nlohmann::json out = serialize_settings(s);
    EXPECT_EQ(out.size(), 27u);
    EXPECT_EQ(out["playConsent"], serialize_play_consent(*s.play_consent));
    EXPECT_EQ(out["playConsent"].dump(), R"({"at":"t","kind":"notice","version":1})");
    EXPECT_TRUE(out["backupFolder"].is_null());
    EXPECT_EQ(out["alerts"]["rules"].size(), 9u);
}

}  // namespace
}  // namespace velmora::engine
