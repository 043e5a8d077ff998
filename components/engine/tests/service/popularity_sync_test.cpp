/*
 * Runs the popularity step against a fake service and checks which countries it asks for, what it
 * stores and when it raises its event. The countries come from the products and from the country
 * in the settings, lower-cased, without repeats and in order. They are asked one after another,
 * and each answer is stored before the next request. The event is raised once at the end, and only
 * if no country failed.
 */
#include "velmora/engine/service/popularity_sync.hpp"

#include <gtest/gtest.h>

#include "service/support/service_engine.hpp"
#include "velmora/db/library/product_edits.hpp"
#include "velmora/db/results/popularity.hpp"
#include "velmora/engine/host/update_settings.hpp"

namespace velmora::engine {
namespace {

using nlohmann::json;

class PopularitySyncTest : public testing::ServiceEngineTest {
  protected:
    void add_product(std::vector<core::CountryCode> countries) {
        db::NewProduct product;
        product.kind = "idea";
        product.name = "Idea " + std::to_string(++products_);
        product.countries = std::move(countries);
        ASSERT_TRUE(db::add_product(*engine->db, product));
    }
    // Empty when nothing has been stored for the country, which differs from a stored row marked
    // as not covered.
    std::optional<db::PopularityWeek> week(core::CountryCode country) {
        return db::popularity_week(*engine->db, country).value();
    }
    int products_ = 0;
};

TEST_F(PopularitySyncTest, EveryCountryOnceInByteOrder) {
    add_product({"us", "de"});
    add_product({"de"});
    fake.set_popularity(
        "de", json{{"week", "w1"}, {"keywords", json::array({json::array({"karte", 40})})}});
    fake.set_popularity("us", json{{"week", "w1"}});
    ASSERT_TRUE(run_popularity_step(*engine));
    EXPECT_EQ(paths(),
              (std::vector<std::string>{"GET /v1/popularity/de", "GET /v1/popularity/us"}));
    EXPECT_TRUE(fake.requests().at(0).verified);
    // The answer names no source, so "apple-ads" is filled in.
    EXPECT_EQ(week("de"), (db::PopularityWeek{"w1", "apple-ads", true, kNow}));
    EXPECT_EQ(event_types(), (std::vector<std::string>{"popularity"}));
}

TEST_F(PopularitySyncTest, ACountryInCapitalsIsAskedOnce) {
    add_product({"us", "de"});
    ASSERT_TRUE(update_settings(*engine, json{{"country", "US"}}));
    // The setting keeps its capitals. The step itself has to lower-case it, or "US" and the
    // product's "us" would be asked for separately.
    ASSERT_EQ(settings_snapshot(*engine).country, "US");
    (void)event_types();  // the settings' own events, not the step's
    ASSERT_TRUE(run_popularity_step(*engine));
    EXPECT_EQ(paths(),
              (std::vector<std::string>{"GET /v1/popularity/de", "GET /v1/popularity/us"}));
}

TEST_F(PopularitySyncTest, TheSameWeekIsNotWrittenAgain) {
    fake.set_popularity("us", json{{"week", "w1"}, {"source", "ads"}});
    ASSERT_TRUE(run_popularity_step(*engine));
    clock.advance(std::chrono::hours(6));
    ASSERT_TRUE(run_popularity_step(*engine));
    // The second run, six hours later, finds "w1" already stored and leaves its time alone, yet it
    // raises the event again.
    EXPECT_EQ(week("us")->at, kNow);
    EXPECT_EQ(event_types(), (std::vector<std::string>{"popularity", "popularity"}));
    // An answer without a week is stored every time.
    fake.set_popularity("us", json{{"keywords", json::array()}});
    ASSERT_TRUE(run_popularity_step(*engine));
    // Without a week there is nothing to compare, so the row is replaced and takes the current
    // time. The source "ads" does not carry over from the old row.
    EXPECT_EQ(week("us"), (db::PopularityWeek{std::nullopt, "apple-ads", true, kNow + 6 * 3600}));
}

TEST_F(PopularitySyncTest, AnUnknownCountryIsNotCovered) {
    ASSERT_TRUE(run_popularity_step(*engine));  // the fake knows no country
    // The service not knowing a country is a result, not a failure: the step succeeds and the row
    // is stored with covered set to false.
    EXPECT_EQ(week("us"), (db::PopularityWeek{std::nullopt, "apple-ads", false, kNow}));
}

TEST_F(PopularitySyncTest, AFailureStopsTheRunWithoutTheEvent) {
    add_product({"at", "br", "ca", "de"});
    for (const char* c : {"at", "br", "ca", "de", "us"}) {
        fake.set_popularity(c, json{{"week", "w1"}});
    }
    // The third of five countries in order fails. The two before it stay stored, and the two after
    // it are not asked.
    fake.inject("/v1/popularity/ca", testing::ServiceFault::raw(503, ""));
    const auto r = run_popularity_step(*engine);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, "SERVER_UNAVAILABLE");
    EXPECT_TRUE(week("at") && week("br"));
    EXPECT_FALSE(week("de") || week("us"));
    EXPECT_EQ(paths().size(), 3u);
    EXPECT_TRUE(event_types().empty());
}

}  // namespace
}  // namespace velmora::engine
