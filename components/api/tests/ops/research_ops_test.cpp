/*
 * Runs the find and popular operations against scripted answers and checks both the JSON that
 * comes back and the outside calls made for it. Searches and lookups reach a fake store source
 * plugged into the engine, while popularity lists come from the fake server. A test scripts its
 * answers first, calls the operation, then reads the call log to see whether the outside world was
 * asked.
 */
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "service_fixture.hpp"
#include "velmora/core/app_info.hpp"
#include "velmora/db/library/store_apps.hpp"
#include "velmora/engine/testing/fake_source.hpp"

namespace velmora::api {
namespace {

using nlohmann::json;
using stores::StoreError;

// The name is built from the key before the key is moved into the record; with the two swapped,
// the default name would read a moved-from string. Key 100000 gives "App 100000".
core::AppInfo ios_app(std::string key, std::string name = "") {
    core::AppInfo info;
    info.store = core::Store::ios;
    info.name = name.empty() ? "App " + key : name;
    info.key = std::move(key);
    info.developer = "Maker";
    return info;
}

class ResearchOpsTest : public testing::ServiceApiFixture {
  protected:
    void SetUp() override {
        ServiceApiFixture::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so this check keeps
        // the next line from using an engine that was not set up.
        if (HasFatalFailure())
            return;
        engine_->source = source;
    }
    std::shared_ptr<engine::testing::FakeSource> source =
        std::make_shared<engine::testing::FakeSource>();
};

TEST_F(ResearchOpsTest, FindByNameKeepsTwentyAndMarksOwnApps) {
    std::vector<core::AppInfo> many;
    for (int i = 0; i < 50; ++i)
        many.push_back(ios_app(std::to_string(100000 + i)));
    // Scripted under the trimmed text and us, while the request sends padding and no country: a
    // match shows that find trims the text and falls back to us.
    source->searches.add("sleep:us", many);
    auto first = ok("find", json{{"text", "  sleep "}});
    ASSERT_EQ(first.size(), 20u);
    EXPECT_EQ(first[0]["info"]["key"], "100000");
    EXPECT_FALSE(first[0]["mine"]);

    // The first result becomes the product's own app and the second its competitor. Without a
    // product in the request the competitor stays unmarked; naming the product marks both.
    auto product = ok("product.add", json{{"ios", first[0]["app"]["id"]}})["id"];
    ok("rival.add", json{{"product", product}, {"app", first[1]["app"]["id"]}});
    auto again = ok("find", json{{"text", "sleep"}});
    EXPECT_TRUE(again[0]["mine"]);
    EXPECT_FALSE(again[1]["mine"]) << "competitors are not the user's apps";
    auto for_product = ok("find", json{{"text", "sleep"}, {"product", product}});
    EXPECT_TRUE(for_product[0]["mine"]);
    EXPECT_TRUE(for_product[1]["mine"]);
    EXPECT_EQ(first[5]["app"]["id"], again[5]["app"]["id"]) << "stored once";
}

TEST_F(ResearchOpsTest, FindByIdTriesTheLinksCountryThenUs) {
    // Empty answers for fr and de push the lookup on, so the log shows the whole order: the
    // country argument, the country in the link, then us.
    source->lookups.add("fr:123456", std::vector<core::AppInfo>{});
    source->lookups.add("de:123456", std::vector<core::AppInfo>{});
    source->lookups.add("us:123456", std::vector{ios_app("123456")});
    auto found =
        ok("find", json{{"text", "https://apps.apple.com/de/app/x/id123456"}, {"country", "fr"}});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(source->calls(), (std::vector<std::string>{"lookup:fr:123456", "lookup:de:123456",
                                                         "lookup:us:123456"}));

    // Bare digits are looked up as an id. An unknown id gives an empty list, whereas a store error
    // fails the operation with its own code.
    source->lookups.add("us:999999", std::vector<core::AppInfo>{});
    EXPECT_EQ(ok("find", json{{"text", "999999"}}), json::array());

    source->lookups.add("us:555555", std::unexpected(StoreError::offline()));
    EXPECT_EQ(fails("find", json{{"text", "555555"}}).code, "OFFLINE");
}

TEST_F(ResearchOpsTest, FindRefusals) {
    // The second text holds a well-formed id, but on a host that is not a store, so it is refused
    // like blank text instead of being searched for.
    for (const char* text : {"   ", "https://example.com/app/id123456"}) {
        auto error = fails("find", json{{"text", text}});
        EXPECT_EQ(error.message, "Type a name or paste a store link.") << text;
        EXPECT_FALSE(error.detail);
    }
    auto country = fails("find", json{{"text", "sleep"}, {"country", "zz"}});
    EXPECT_EQ(country.message, "There is no store for “zz”.");
    EXPECT_EQ(fails("find", json{{"text", "sleep"}, {"product", 9999}}).code, "NOT_FOUND");
    EXPECT_TRUE(source->calls().empty()) << "nothing reached the store";
}

TEST_F(ResearchOpsTest, PopularFetchesOnceAndFilters) {
    fake.set_popularity(
        "de",
        json{{"week", "2026-W09"},
             {"source", "apple-ads"},
             {"keywords", json::array({json::array({"photo editor", 80}),
                                       json::array({"phone", 60}), json::array({"rain", 40})})}});
    auto answer = ok("popular", json{{"country", "de"}});
    EXPECT_EQ(answer["week"], "2026-W09");
    EXPECT_EQ(answer["covered"], true);
    EXPECT_EQ(answer["rows"], json::array({json::array({"photo editor", 80}),
                                           json::array({"phone", 60}), json::array({"rain", 40})}));
    // The filter matches photo editor and phone, and the limit then cuts those two rows to one. A
    // limit of 0 means no rows, not a default size.
    EXPECT_EQ(ok("popular", json{{"country", "de"}, {"like", "ph"}, {"limit", 1}})["rows"],
              json::array({json::array({"photo editor", 80})}));
    EXPECT_EQ(ok("popular", json{{"country", "de"}, {"limit", 0}})["rows"], json::array());
    // A text of any length is held in no keyword, up to and past the longest pattern SQLite
    // takes.
    for (std::size_t size : {49'998u, 49'999u, 60'000u, 2'000'000u})
        EXPECT_EQ(ok("popular", json{{"country", "de"}, {"like", std::string(size, 'p')}})["rows"],
                  json::array())
            << size;
    EXPECT_EQ(requests("/v1/popularity"), (std::vector<std::string>{"GET /v1/popularity/de"}));
}

TEST_F(ResearchOpsTest, PopularForAnUncoveredCountryAndWhileOffline) {
    // The fake server was given no list for fr. That counts as an answer, with covered false, and
    // it is kept like a real list.
    auto uncovered = ok("popular", json{{"country", "fr"}});
    EXPECT_EQ(uncovered, (json{{"country", "fr"},
                               {"week", nullptr},
                               {"source", "apple-ads"},
                               {"covered", false},
                               {"rows", json::array()}}));
    // The kept answer still serves at an age of 900 seconds and is fetched again at 901.
    clock.set_now_secs(kNow + 900);
    ok("popular", json{{"country", "fr"}});
    EXPECT_EQ(requests("/v1/popularity").size(), 1u) << "asked again only after 901 s";
    clock.set_now_secs(kNow + 901);
    ok("popular", json{{"country", "fr"}});
    EXPECT_EQ(requests("/v1/popularity").size(), 2u);

    // Nothing is stored for it, so being offline leaves covered null, meaning unknown, as opposed
    // to the false of a country without a list. The call still succeeds.
    go_offline();
    EXPECT_EQ(ok("popular", json{{"country", "it"}}), (json{{"country", "it"},
                                                            {"week", nullptr},
                                                            {"source", nullptr},
                                                            {"covered", nullptr},
                                                            {"rows", json::array()}}));
    auto refused = fails("popular", json{{"country", "x/y"}});
    EXPECT_EQ(refused.message, "There is no store for “x/y”.");
}

}  // namespace
}  // namespace velmora::api
