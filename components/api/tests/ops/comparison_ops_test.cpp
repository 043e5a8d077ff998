/*
 * Runs the comparison operations through the API fixture and checks their JSON answers and refusal
 * codes. The fixture's setup stores two iOS apps and makes a product of the first one, tracked in
 * the US; the second app joins only in tests that call rival.add, so both states can be compared.
 * The clock is fixed at kNow, which makes the expected dates computable.
 */
#include <fmt/chrono.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../api_fixture.hpp"
#include "velmora/core/app_info.hpp"
#include "velmora/db/library/store_apps.hpp"

namespace velmora::api {
namespace {

using nlohmann::json;

constexpr std::int64_t kNow = 1'800'000'000;  // 2027-01-15 08:00 UTC

class ComparisonOpsTest : public testing::ApiFixture {
  protected:
    void SetUp() override {
        ApiFixture::SetUp();
        clock.set_now_secs(kNow);
        mine = store_app("1001", "Sleep Well");
        theirs = store_app("1002", "Dream On");
        product = ok("product.add", json{{"ios", mine}, {"countries", {"us"}}})["id"];
    }
    // Hides the base overload of the same name, so the call inside has to be qualified with
    // ApiFixture.
    std::int64_t store_app(std::string key, std::string name) {
        return ApiFixture::store_app(core::Store::ios, std::move(key), std::move(name));
    }
    std::int64_t mine = 0;
    std::int64_t theirs = 0;
    json product;
    // A member of the fixture object, so it is in place before SetUp runs.
    velmora::testing::ScopedTimeZone tz{"UTC"};
};

TEST_F(ComparisonOpsTest, OverviewOfAQuietLibrary) {
    // With 3 days, 259'200 seconds come off kNow and the expected start is 2027-01-12.
    for (std::int64_t days : {3, 7, 30}) {
        auto view = ok("overview", json{{"days", days}});
        EXPECT_EQ(view["from"],
                  fmt::format("{:%Y-%m-%d}", fmt::gmtime(std::time_t(kNow - days * 86'400))));
        for (const char* list : {"entered", "up", "down", "gone", "leftTop", "charts", "rivals"})
            EXPECT_EQ(view[list], json::array()) << list;
        ASSERT_EQ(view["spread"].size(), 1u) << "an app product without keywords has its row";
        EXPECT_EQ(view["spread"][0]["productId"], product);
    }
    // An unknown product gives an empty spread here, where sides, shared and export.rivals refuse
    // with NOT_FOUND.
    EXPECT_EQ(ok("overview", json{{"product", 9999}})["spread"], json::array());
    // 2^62 days times 86'400 seconds does not fit 64 bits, so the test asks only for some start
    // date, not for a certain one.
    EXPECT_FALSE(ok("overview", json{{"days", std::int64_t{1} << 62}})["from"].is_null())
        << "a huge window is kept within a calendar";
}

TEST_F(ComparisonOpsTest, SidesAndSharedKeywords) {
    auto alone = ok("sides", json{{"product", product}, {"country", "us"}});
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_TRUE(alone[0]["rivalId"].is_null());
    EXPECT_EQ(alone[0]["app"]["id"], mine);
    EXPECT_TRUE(alone[0]["page"].is_null());

    ok("rival.add", json{{"product", product}, {"app", theirs}});
    auto both = ok("sides", json{{"product", product}, {"country", "us"}});
    ASSERT_EQ(both.size(), 2u);
    // The product's own app stays at index 0 with a null rivalId; the competitor follows it.
    EXPECT_FALSE(both[1]["rivalId"].is_null());
    EXPECT_EQ(both[1]["shared"], 0);
    EXPECT_EQ(fails("sides", json{{"product", 9999}, {"country", "us"}}).code, "NOT_FOUND");

    EXPECT_EQ(ok("shared", json{{"product", product}, {"mine", mine}, {"theirs", mine}}),
              json::array())
        << "the same app on both sides is accepted";
    // An unknown product is told as such, with a country and without one.
    for (const json& country : {json(nullptr), json("us")})
        EXPECT_EQ(
            fails("shared",
                  json{{"product", 9999}, {"mine", mine}, {"theirs", theirs}, {"country", country}})
                .code,
            "NOT_FOUND")
            << country;
    // An unknown app is told before the country is read.
    EXPECT_EQ(fails("shared",
                    json{{"product", product}, {"mine", mine}, {"theirs", 9999}, {"country", 5}})
                  .code,
              "NOT_FOUND");
}

TEST_F(ComparisonOpsTest, CompetitorSheetHasEightColumns) {
    ok("rival.add", json{{"product", product}, {"app", theirs}});
    auto sheet = ok("export.rivals", json{{"product", product}, {"country", "us"}});
    EXPECT_EQ(sheet["name"], "Sleep Well competitors us.csv");
    std::string text = sheet["text"];
    ASSERT_EQ(text.rfind("\xEF\xBB\xBF", 0), 0u);
    // The first three bytes are the UTF-8 byte order mark. They are skipped, and subtracted from
    // the position of the line end to get the header's length.
    auto header = text.substr(3, text.find("\r\n") - 3);
    EXPECT_EQ(std::count(header.begin(), header.end(), ','), 7) << header;
    EXPECT_EQ(fails("export.rivals", json{{"product", 9999}, {"country", "us"}}).code, "NOT_FOUND");
}

}  // namespace
}  // namespace velmora::api
