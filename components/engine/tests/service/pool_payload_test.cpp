/*
 * Pins down the exact JSON of shared search answers and how app ids are read from text and from
 * JSON. The exact text matters because pool_idem hashes the payload: the same answer gives the
 * same key, and any changed byte gives another. Entries that are not valid ids are skipped without
 * failing the rest.
 */
#include "velmora/engine/service/pool_payload.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "velmora/engine/service/shared_results.hpp"
#include "velmora/engine/service/signing.hpp"
#include "velmora/engine/testing/found_app.hpp"

namespace velmora::engine {
namespace {

using nlohmann::json;

using testing::found_app;

TEST(PoolPayload, AppStoreAnswerForm) {
    // The keyword is lower-cased, trimmed and its inner spaces joined to one. "+102" is read as
    // 102, while "10x3" and the empty text are left out, so the total is 2 and not 4.
    const auto payload =
        pool_result("  Photo   EDITOR ", "de", core::Platform::ipad, 1'772'344'805,
                    {found_app("101"), found_app("+102"), found_app("10x3"), found_app("")});
    EXPECT_EQ(payload.dump(),
              R"({"apps":[101,102],"at":"2026-03-01T06:00:05+00:00","country":"de",)"
              R"("keyword":"photo editor","platform":"ipad","total":2})");
    const auto empty = pool_result("x", "us", core::Platform::iphone, 0, {});
    EXPECT_EQ(empty["apps"], json::array());
    EXPECT_EQ(empty["total"], 0);
    EXPECT_EQ(empty["at"], "1970-01-01T00:00:00+00:00");
}

TEST(PoolPayload, AppIdsReadAsUnsigned64) {
    // One leading plus is allowed, but no minus or space. A value one above the 64-bit maximum is
    // refused, not wrapped to 0.
    const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
        {"0", 0},
        {"+7", 7},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt},
        {"-1", std::nullopt},
        {"++1", std::nullopt},
        {"+", std::nullopt},
        {" 1", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(read_app_id(text), expected) << text;
    }
}

TEST(PoolPayload, PlayAnswerFormAndKeys) {
    const auto payload = play_pool_result("Maps", "fr", 1'772'344'805, {"com.a", "com.b"});
    const std::string text = payload.dump();
    EXPECT_EQ(
        text,
        R"({"apps":["com.a","com.b"],"at":"2026-03-01T06:00:05+00:00","country":"fr","keyword":"maps"})");
    const auto key = pool_idem("playpool", payload);
    EXPECT_EQ(key, "playpool-" + sha256_hex(text).substr(0, 32));
    // The prefix "playpool-" has 9 characters and the cut hash 32, together 41; "pool-" gives 5 +
    // 32 = 37.
    EXPECT_EQ(key.size(), 41u);
    EXPECT_EQ(pool_idem("pool", payload).size(), 37u);
    // A different second is a different answer.
    EXPECT_NE(
        pool_idem("playpool", play_pool_result("Maps", "fr", 1'772'344'806, {"com.a", "com.b"})),
        key);
}

TEST(SharedResults, LeadingAppsAndIds) {
    const json result = {{"apps", {7, 8, "x", 9, -1, 1.5}}};
    // Text, negative and fractional entries are skipped, and the order of the others is kept.
    EXPECT_EQ(pool_apps_from_json(result), (std::vector<std::string>{"7", "8", "9"}));
    EXPECT_EQ(shared_ids(result), (std::vector<std::uint64_t>{7, 8, 9}));
    json twelve = {{"apps", json::array()}};
    for (int i = 1; i <= 12; ++i) {
        twelve["apps"].push_back(i);
    }
    // The text form stops at ten apps, while shared_ids keeps all twelve.
    EXPECT_EQ(pool_apps_from_json(twelve).size(), 10u);
    EXPECT_EQ(shared_ids(twelve).size(), 12u);
    EXPECT_TRUE(pool_apps_from_json(json{{"apps", "7"}}).empty());
    EXPECT_TRUE(pool_apps_from_json(json::array()).empty());
}

}  // namespace
}  // namespace velmora::engine
