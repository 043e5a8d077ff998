/*
 * Checks the planner's rules as plain functions, without a database or a clock: when a check is
 * due, which charts fit an app, which words get a reach check and whether another page of reviews
 * is read. Times and the day function are passed in, so results follow from the arguments alone.
 */
#include "velmora/engine/checks/plan_rules.hpp"

#include <gtest/gtest.h>

namespace velmora::engine {
namespace {

// Passed in as the day function, so the expected days do not depend on the machine's time zone.
std::int64_t utc_day(std::int64_t t) {
    return t / 86400;
}

TEST(PlanRules, DueByDays) {
    const std::int64_t now = 20000 * 86400 + 43200;  // noon of day 20000
    const std::int64_t today = 20000;
    struct Case {
        bool manual;
        std::optional<std::int64_t> last;
        std::int64_t days;
        bool want;
    };
    // A manual check needs more than 600 seconds since the last one. Otherwise day numbers are
    // subtracted: three days back is day 19997, and 20000 - 19997 = 3 meets an interval of 3,
    // while two days back does not.
    const std::vector<Case> cases = {
        {true, now - 600, 1, false},        {true, now - 601, 1, true},
        {true, std::nullopt, 1, true},      {false, std::nullopt, 3, true},
        {false, now - 86400, 1, true},  // yesterday, every day
        {false, now - 3600, 1, false},  // today already
        {false, now - 2 * 86400, 3, false}, {false, now - 3 * 86400, 3, true},
        {true, now + 5000, 1, false},  // a check stamped in the future is not due
    };
    for (const auto& c : cases) {
        EXPECT_EQ(due_by_days(c.manual, today, now, c.last, c.days, utc_day), c.want)
            << c.manual << " " << (c.last ? now - *c.last : -1) << " " << c.days;
    }
    EXPECT_TRUE(developer_due(false, today, now, now - 86400, utc_day));
    EXPECT_FALSE(developer_due(false, today, now, now - 60, utc_day));
    EXPECT_TRUE(developer_due(true, today, now, now - 601, utc_day));
    EXPECT_FALSE(developer_due(true, today, now, now - 600, utc_day));
}

TEST(PlanRules, ChartKindsAndCategories) {
    EXPECT_EQ(chart_kind_for_price("$0.99"), core::ChartKind::paid);
    EXPECT_EQ(chart_kind_for_price("Free"), core::ChartKind::free);
    EXPECT_EQ(chart_kind_for_price("0"), core::ChartKind::free);
    EXPECT_EQ(chart_kind_for_price(std::nullopt), core::ChartKind::free);
    core::AppInfo page;
    // 36 and 16000 are passed over, and the limit of 3 is full before 6017 is reached.
    for (const char* id : {"36", "6014", "16000", "7001", "6000", "6017"}) {
        page.categories.push_back({id, "x"});
    }
    EXPECT_EQ(chart_categories(page, 3), (std::vector<std::string>{"6014", "7001", "6000"}));
    EXPECT_FALSE(is_chart_category("8014"));
    EXPECT_FALSE(is_chart_category("601"));
}

TEST(PlanRules, ReachCandidatesNeverMeasuredFirstThenOldest) {
    std::vector<ReachCandidate> all;
    for (int i = 0; i < 250; ++i) {
        std::optional<std::int64_t> day;
        if (i % 5 != 0)
            day = 20000 - (i % 7);
        all.push_back({"us", "w" + std::to_string(i), day});
    }
    const auto picked = pick_reach_candidates(all, 200);
    ASSERT_EQ(picked.size(), 200u);
    for (int i = 0; i < 50; ++i)
        EXPECT_FALSE(picked[i].last_day) << i;
    // Entry 50 is the first with a day; a start at 50 would read the empty day of entry 49.
    for (std::size_t i = 51; i < picked.size(); ++i) {
        EXPECT_LE(*picked[i - 1].last_day, *picked[i].last_day);
    }
    // Stable among equals: map order kept.
    EXPECT_EQ(picked[0].word, "w0");
    EXPECT_EQ(picked[1].word, "w5");
}

TEST(PlanRules, ReviewPages) {
    // With the flag true, equal counts of 45 go on but 44 stop, and so does 49 against 50; with
    // false even 0 against 50 goes on.
    EXPECT_TRUE(read_next_review_page(45, 45, true));
    EXPECT_FALSE(read_next_review_page(44, 44, true));
    EXPECT_FALSE(read_next_review_page(50, 49, true));
    EXPECT_TRUE(read_next_review_page(50, 0, false));
}

}  // namespace
}  // namespace velmora::engine
