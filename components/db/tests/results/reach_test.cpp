/*
 * Checks the schedule of reach checks and the rows behind it. One test feeds rows, newest first,
 * straight to the due rule; the other stores rows in a test database and advances its clock to see
 * the rule work on what was stored. A day holds one row for a country and term, and a row without
 * numbers still counts as that day's check.
 */
#include "velmora/db/results/reach.hpp"

#include <gtest/gtest.h>

#include "results_fixture.hpp"

namespace velmora::db {
namespace {

using testing::ResultsDb;

TEST(Reach, DueRuleWaitsLongerWhileTheAnswerStaysTheSame) {
    using Rows = std::vector<ReachRow>;
    struct Case {
        Rows rows;
        std::int64_t first_due;
    };
    // The wait after the newest day is 1 day without a repeat, 3 after two equal rows and 7 after
    // three. The third case differs on day 98 in its second number alone, so its run is two long:
    // 100 + 3 = 103.
    const Case cases[] = {
        {{{100, 3, 2}, {99, 3, 2}, {98, 3, 2}}, 107},
        {{{100, 3, 2}, {99, 4, 2}, {98, 4, 2}}, 101},
        {{{100, 3, 2}, {99, 3, 2}, {98, 3, 1}}, 103},
        {{{100, std::nullopt, std::nullopt}, {95, std::nullopt, std::nullopt}}, 103},
        {{{100, std::nullopt, std::nullopt}, {95, 1, std::nullopt}}, 101},
        {{{100, 3, 2}}, 101},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(reach_due(c.rows, c.first_due - 1)) << c.first_due;
        EXPECT_TRUE(reach_due(c.rows, c.first_due)) << c.first_due;
    }
    EXPECT_TRUE(reach_due({}, 0));
}

TEST(Reach, StoresTodaysRowAndReadsTheNewestBack) {
    ResultsDb t;
    EXPECT_EQ(last_reach_day(*t, "us", "fit").value(), std::nullopt);
    EXPECT_EQ(last_two_reach(*t, "us", "fit").value(), std::nullopt);
    EXPECT_TRUE(last_three_reach(*t, "us", "fit").value());

    const auto day = t.today();
    ASSERT_TRUE(store_reach(*t, "us", "fit", std::pair<std::int64_t, std::int64_t>{4, 2}));
    // A second check the same day replaces the day's row.
    ASSERT_TRUE(store_reach(*t, "us", "fit", std::nullopt));
    EXPECT_EQ(t.one<std::int64_t>("SELECT count(*) FROM reach"), 1);
    EXPECT_EQ(last_reach_day(*t, "us", "fit").value(), day);
    auto two = last_two_reach(*t, "us", "fit").value();
    ASSERT_TRUE(two);
    EXPECT_EQ(two->first, (ReachRow{day, std::nullopt, std::nullopt}));
    EXPECT_EQ(two->second, std::nullopt);
    // Today's row has no numbers but is still a check, so nothing is due until tomorrow.
    EXPECT_FALSE(last_three_reach(*t, "us", "fit").value());
    EXPECT_EQ(last_reach_day(*t, "gb", "fit").value(), std::nullopt);

    t.clock.advance(std::chrono::hours(24));
    EXPECT_TRUE(last_three_reach(*t, "us", "fit").value());
    ASSERT_TRUE(store_reach(*t, "us", "fit", std::pair<std::int64_t, std::int64_t>{3, 1}));
    two = last_two_reach(*t, "us", "fit").value();
    EXPECT_EQ(two->first, (ReachRow{day + 1, 3, 1}));
    EXPECT_EQ(two->second, std::nullopt);  // the older row had no letters

    t.clock.advance(std::chrono::hours(24));
    ASSERT_TRUE(store_reach(*t, "us", "fit", std::pair<std::int64_t, std::int64_t>{3, 1}));
    two = last_two_reach(*t, "us", "fit").value();
    EXPECT_EQ(two->second, 3);
    // Two equal answers: the next is due three days after the newest.
    EXPECT_FALSE(last_three_reach(*t, "us", "fit").value());
    // The newest row is on day + 2, so the next is due on day + 5; 48 hours lead only to day + 4.
    t.clock.advance(std::chrono::hours(48));
    EXPECT_FALSE(last_three_reach(*t, "us", "fit").value());
    t.clock.advance(std::chrono::hours(24));
    EXPECT_TRUE(last_three_reach(*t, "us", "fit").value());
}

}  // namespace
}  // namespace velmora::db
