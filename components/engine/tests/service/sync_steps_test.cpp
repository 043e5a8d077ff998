/*
 * Checks the timing rules of the periodic service steps and the reading of keyword popularity. A
 * step stores a single time, written by step_time_after and compared by step_is_due, so a failure
 * has to be expressed as a shifted time. The popularity tests cover turning the service's JSON
 * into typed values and choosing the countries to ask for.
 */
#include "velmora/engine/service/sync_steps.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "velmora/engine/service/popularity_answer.hpp"

namespace velmora::engine {
namespace {

using nlohmann::json;

// The flag changes how often the second step runs: hourly when true, every six hours when false.
TEST(SyncSteps, CadenceAndRetries) {
    const auto unknown = service_steps(true);
    EXPECT_EQ(unknown[0].key, "config_at");
    EXPECT_EQ(unknown[1].interval, 3'600);
    EXPECT_EQ(service_steps(false)[1].interval, 21'600);
    EXPECT_EQ(unknown[2].key, "tickets_at");

    // 10:00:00 on some day, as Unix seconds.
    const std::int64_t ten = 1'772'359'200;
    // A tickets step failing at 10:00:00 stores 09:45:00 and is due from 10:15:00.
    const auto stored = step_time_after(ten, false, 1'800);
    EXPECT_EQ(stored, ten - 900);
    EXPECT_FALSE(step_is_due(ten + 899, stored, 1'800));
    EXPECT_TRUE(step_is_due(ten + 900, stored, 1'800));
    // A failed step is retried after 900 seconds whatever its interval. The stored time is now +
    // 900 - interval, so for a daily step it lies 85,500 seconds back, and the full 86,400 have
    // passed exactly at ten + 900.
    const auto config = step_time_after(ten, false, 86'400);
    EXPECT_EQ(config, ten + 900 - 86'400);
    EXPECT_FALSE(step_is_due(ten + 899, config, 86'400));
    EXPECT_TRUE(step_is_due(ten + 900, config, 86'400));
    EXPECT_EQ(step_time_after(ten, true, 1'800), ten);

    EXPECT_TRUE(step_is_due(ten, 0, 86'400));            // never ran
    EXPECT_FALSE(step_is_due(ten, ten - 1'799, 1'800));  // ran recently
    EXPECT_TRUE(step_is_due(ten, ten + 5, 1'800));       // a time ahead of the clock
}

TEST(PopularityAnswerReader, WeekKeywordsAndSource) {
    const auto full = read_popularity_answer(
        json{{"week", "2026-02-23"},
             {"keywords", json::array({json::array({"maps", 50}), json::array({"photo", 7})})},
             {"source", "x"}});
    EXPECT_EQ(full.week, "2026-02-23");
    EXPECT_EQ(full.source, "x");
    ASSERT_EQ(full.keywords.size(), 2u);
    EXPECT_EQ(full.keywords[1], (std::pair<std::string, std::int64_t>{"photo", 7}));

    // Missing fields are no error: the week stays unset, the source gets its default and the list
    // is empty.
    const auto defaults = read_popularity_answer(json::object());
    EXPECT_EQ(defaults.week, std::nullopt);
    EXPECT_EQ(defaults.source, "apple-ads");
    EXPECT_TRUE(defaults.keywords.empty());

    // Puts a valid entry ahead of the tested one, to show that a bad entry empties the whole list
    // and is not merely skipped.
    const auto one = [](json entry) { return json::array({json::array({"ok", 1}), entry}); };
    // The bad values are an entry with three parts, a fraction, a number as keyword, a score one
    // above the largest signed 64-bit integer, an entry that is plain text, and an object in place
    // of the list. The week is still read in each case.
    for (const json& bad :
         {one(json::array({"maps", 1, 2})), one(json::array({"maps", 1.5})),
          one(json::array({1, 2})), one(json::array({"maps", 9223372036854775808ull})), one("maps"),
          json::object()}) {
        const auto r = read_popularity_answer(json{{"week", "w"}, {"keywords", bad}});
        EXPECT_TRUE(r.keywords.empty()) << bad;
        EXPECT_EQ(r.week, "w");
    }
}

// The result joins the products' countries with the one from the settings, in lower case, sorted
// and without repeats. With no products the settings country remains.
TEST(PopularityAnswerReader, CountriesSortedOnce) {
    using Codes = std::vector<core::CountryCode>;
    struct Case {
        std::vector<std::vector<std::string>> products;
        std::string settings;
        Codes want;
    };
    for (const Case& c :
         {Case{{}, "us", Codes{"us"}}, Case{{{"us", "de"}, {"de"}}, "us", {"de", "us"}},
          // One code whatever the case of its letters.
          Case{{{"us", "de"}}, "US", {"de", "us"}},
          Case{{{"De", "FR"}, {"de"}}, "fr", {"de", "fr"}}}) {
        EXPECT_EQ(popularity_countries(c.products, c.settings).value(), c.want) << c.settings;
    }
    // One unknown code fails the whole call, even beside valid ones, and the message names it.
    const auto unknown = popularity_countries({{"de", "zz"}}, "us");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message, "There is no store for “zz”.");
}

}  // namespace
}  // namespace velmora::engine
