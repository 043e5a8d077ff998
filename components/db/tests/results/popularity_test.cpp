/*
 * Checks the stored keyword popularity of a country: the state of a single text, the week record
 * and the search. store_popularity replaces a country's list and its week record together, and the
 * reads afterwards combine the two. A text with a value is known; without one, the week record
 * decides between waiting, none and not covered. Other countries must stay untouched by a store.
 */
#include "velmora/db/results/popularity.hpp"

#include <gtest/gtest.h>

#include "results_fixture.hpp"

namespace velmora::db {
namespace {

using testing::ResultsDb;
using Keywords = std::vector<std::pair<std::string, std::int64_t>>;

// Opens a read connection for each call, so every lookup sees what the latest store left behind. A
// failed read is recorded by the expectation, and the fallback value only lets the test go on.
Popularity popularity_of(ResultsDb& t, core::CountryCode country, std::string_view norm) {
    auto r = read_connection(*t);
    auto p = read_popularity(*r, country, norm);
    EXPECT_TRUE(p);
    return p.value_or(Popularity::waiting());
}

TEST(Popularity, StatesFollowTheStoredListAndWeek) {
    ResultsDb t;
    EXPECT_EQ(popularity_of(t, "us", "fitness"), Popularity::waiting());
    EXPECT_EQ(popularity_week(*t, "us").value(), std::nullopt);
    // With no week record at all nothing counts as unknown; it takes a stored record without a
    // week, as "de" gets below.
    EXPECT_FALSE(some_popularity_week_unknown(*t).value());

    ASSERT_TRUE(store_popularity(*t, "us", "2026-W51", "service", true, Keywords{{"yoga", 30}}));
    // The list covers the country but lacks this text, which is a firm answer, unlike waiting
    // before anything was stored.
    EXPECT_EQ(popularity_of(t, "us", "fitness"), Popularity::none());
    EXPECT_EQ(popularity_of(t, "us", "yoga"), Popularity::known(30));
    EXPECT_EQ(popularity_week(*t, "us").value(),
              (PopularityWeek{"2026-W51", "service", true, t.clock.now_secs()}));

    // A value row goes before the week record, even in a country that is not covered.
    ASSERT_TRUE(
        store_popularity(*t, "de", std::nullopt, "service", false, Keywords{{"fitness", 12}}));
    EXPECT_EQ(popularity_of(t, "de", "fitness"), Popularity::known(12));
    EXPECT_EQ(popularity_of(t, "de", "yoga"), Popularity::not_covered());
    EXPECT_EQ(popularity_week(*t, "de").value()->week, std::nullopt);
    EXPECT_TRUE(some_popularity_week_unknown(*t).value());

    // Every store replaces the country's whole list.
    ASSERT_TRUE(store_popularity(*t, "us", "2026-W52", "service", false, Keywords{}));
    EXPECT_EQ(popularity_of(t, "us", "yoga"), Popularity::not_covered());
    EXPECT_EQ(t.one<std::int64_t>("SELECT count(*) FROM popularity WHERE country='us'"), 0);
    EXPECT_EQ(popularity_of(t, "de", "fitness"), Popularity::known(12));
}

TEST(Popularity, TextsAreNormalisedAndAlikeOnesKeepTheLargerValue) {
    ResultsDb t;
    ASSERT_TRUE(store_popularity(
        *t, "us", "w", "s", true,
        Keywords{{"Photo  Editor", 40}, {"photo editor", 55}, {"PHOTO editor", 20}, {" \t ", 99}}));
    EXPECT_EQ((t.all<std::string, std::int64_t>("SELECT norm,value FROM popularity")),
              (std::vector<std::tuple<std::string, std::int64_t>>{{"photo editor", 55}}));
}

TEST(Popularity, SearchMatchesInsideTextsHighestFirstWithLikeWildcards) {
    ResultsDb t;
    ASSERT_TRUE(store_popularity(*t, "us", "w", "s", true,
                                 Keywords{{"photo editor", 50},
                                          {"photo collage", 50},
                                          {"video editor", 70},
                                          {"vpn", 10},
                                          {"100% free", 5}}));
    // The same text in another country with a higher value: it would come first in the results if
    // the country were not filtered.
    ASSERT_TRUE(store_popularity(*t, "gb", "w", "s", true, Keywords{{"photo editor", 99}}));
    using List = std::vector<std::pair<std::string, std::int64_t>>;
    struct Case {
        const char* text;
        std::int64_t limit;
        List expected;
    };
    // Equal values are ordered by text, so "photo collage" comes before "photo editor" at 50. The
    // search text is normalised like the stored ones, which is why "  EDITOR " matches. An
    // underscore stands for one character and a percent sign for any run, so "o%g" finds only
    // "photo collage", the one text with a g after an o.
    const Case cases[] = {
        {"", 3, {{"video editor", 70}, {"photo collage", 50}, {"photo editor", 50}}},
        {"  EDITOR ", 10, {{"video editor", 70}, {"photo editor", 50}}},
        {"ph_to", 10, {{"photo collage", 50}, {"photo editor", 50}}},
        {"o%g", 10, {{"photo collage", 50}}},
        {"100%", 10, {{"100% free", 5}}},
        {"none", 10, {}},
        // A negative limit lists everything, 0 nothing, as the contract says.
        {"",
         -1,
         {{"video editor", 70},
          {"photo collage", 50},
          {"photo editor", 50},
          {"vpn", 10},
          {"100% free", 5}}},
        {"", 0, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(search_popularity(*t, "us", c.text, c.limit).value(), c.expected) << c.text;
    }
}

}  // namespace
}  // namespace velmora::db
