/*
 * Checks the alert decisions as plain functions of their arguments, with no engine or database.
 * Each table pairs a before and an after value with the event wanted, where nullopt means no
 * alert. The App Store side tells a place outside the results from an unknown one, while the
 * Google Play side has a single empty value for no rank, so each has its own function and table.
 * Thresholds arrive as doubles and are brought into the integer range of their store before a
 * decision uses them.
 */
#include "velmora/engine/checks/alert_rules.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velmora::engine {
namespace {

using E = RankEvent;
using P = RankPlace;

TEST(RankRules, AppStoreTable) {
    struct Case {
        P before, after;
        std::uint32_t top, move;
        std::optional<E> want;
    };
    // Crossing the top line counts whatever the size of the move: 11 to 7 is only 4 places, under
    // the limit of 5, but enters the top 10. Inside the top, 9 to 5 is too small and 8 to 3 is
    // just enough. Leaving the results wins over leaving the top, and an unknown place raises
    // nothing. A move limit of 0 still needs a change. The huge values check that the distance
    // does not wrap: 1 to 4000000000 is 3999999999 places, still below the limit.
    const std::vector<Case> cases = {
        {P::at(11), P::at(7), 10, 5, E::entered_top},
        {P::at(7), P::at(11), 10, 5, E::left_top},
        {P::at(9), P::at(5), 10, 5, std::nullopt},
        {P::at(8), P::at(3), 10, 5, E::moved},
        {P::at(3), P::at(8), 10, 5, E::moved},
        {P::outside(), P::at(4), 10, 5, E::entered_top},
        {P::outside(), P::at(14), 10, 5, std::nullopt},
        {P::unknown(), P::at(4), 10, 5, std::nullopt},
        {P::at(4), P::outside(), 0, 5, E::left_results},
        {P::at(4), P::outside(), 10, 5, E::left_results},
        {P::at(20), P::at(21), 10, 0, E::moved},
        {P::at(20), P::at(20), 10, 0, std::nullopt},
        {P::at(1), P::at(4000000000u), 0, 4294967295u, std::nullopt},
        {P::at(4294967295u), P::at(1), 10, 4294967295u, E::entered_top},
        {P::at(30), P::at(1), 0, 4294967295u, std::nullopt},
        {P::outside(), P::outside(), 10, 5, std::nullopt},
        {P::outside(), P::at(1), 0, 5, std::nullopt},  // top 0: nothing is inside the top
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.before.kind) << ":" << c.before.place << " -> "
                                          << int(c.after.kind) << ":" << c.after.place);
        EXPECT_EQ(decide_rank_event(c.before, c.after, c.top, c.move), c.want);
    }
}

TEST(RankRules, GooglePlayTable) {
    using O = std::optional<std::int64_t>;
    struct Case {
        O before, after;
        std::int64_t top, move;
        std::optional<E> want;
    };
    // A setting of 1 is raised to 2, so 5 to 6 stays quiet and 5 to 7 is the smallest move
    // reported.
    const std::int64_t move1 = play_move_threshold(1.0);
    // Here, unlike in the App Store table, losing a rank inside the top is left_top, so 4 to
    // nothing differs from 14 to nothing. With top 0 no rank is inside, and 3 to nothing becomes
    // left_results.
    const std::vector<Case> cases = {
        {5, 6, 10, move1, std::nullopt},
        {5, 7, 10, move1, E::moved},
        {4, std::nullopt, 10, 2, E::left_top},
        {14, std::nullopt, 10, 2, E::left_results},
        {std::nullopt, 3, 10, 2, E::entered_top},
        {std::nullopt, 13, 10, 2, std::nullopt},
        {11, 7, 10, 2, E::entered_top},
        {7, 11, 10, 2, E::left_top},
        {7, 7, 10, 2, std::nullopt},
        {3, std::nullopt, 0, 2, E::left_results},
        {std::nullopt, std::nullopt, 10, 2, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decide_play_event(c.before, c.after, c.top, c.move), c.want);
    }
}

TEST(RankRules, ThresholdsClampBeforeConverting) {
    // Converting a NaN or an out-of-range double to an integer is undefined in C++, so the limits
    // have to be applied while the value is still a double.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(app_store_threshold(std::nullopt), 0u);
    EXPECT_EQ(app_store_threshold(10.9), 10u);
    EXPECT_EQ(app_store_threshold(-3), 0u);
    EXPECT_EQ(app_store_threshold(1e20), 4294967295u);
    EXPECT_EQ(app_store_threshold(nan), 0u);
    EXPECT_EQ(app_store_threshold(inf), 4294967295u);
    EXPECT_EQ(play_top_threshold(nan), 0);
    // 2^63 - 1 has no exact double. The largest double below 2^63 is 2^63 - 1024, which is this
    // number; the lower limit is exact.
    EXPECT_EQ(play_top_threshold(1e300), 9223372036854774784);
    EXPECT_EQ(play_top_threshold(-inf), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(play_top_threshold(10.5), 10);
    // Missing, zero and NaN all end at the floor of 2, and 3 passes through unchanged.
    EXPECT_EQ(play_move_threshold(std::nullopt), 2);
    EXPECT_EQ(play_move_threshold(0), 2);
    EXPECT_EQ(play_move_threshold(2), 2);
    EXPECT_EQ(play_move_threshold(3), 3);
    EXPECT_EQ(play_move_threshold(nan), 2);
}

TEST(PageRules, RatingDropAndRounding) {
    EXPECT_TRUE(rating_drop_due(4.5, 4.4, 0.1));  // a hair under 0.1 still counts
    EXPECT_FALSE(rating_drop_due(4.5, 4.45, 0.1));
    // A limit of 0 or NaN turns the rule off, however large the drop.
    EXPECT_FALSE(rating_drop_due(4.5, 1.0, 0));
    EXPECT_FALSE(rating_drop_due(4.5, 1.0, std::numeric_limits<double>::quiet_NaN()));
    EXPECT_TRUE(rating_drop_due(4.0, 3.0, 0.5));
    // 4.125 is exact in binary, so this is a true tie. It goes away from zero on both sides, where
    // rounding to even would give 4.12.
    EXPECT_DOUBLE_EQ(round_two(4.125), 4.13);
    EXPECT_DOUBLE_EQ(round_two(4.5), 4.5);
    EXPECT_DOUBLE_EQ(round_two(-4.125), -4.13);
}

TEST(SuggestRules, Table) {
    using O = std::optional<std::int64_t>;
    struct Case {
        O before, today;
        std::optional<std::string_view> want;
    };
    // The numbers are letters typed before the suggestion shows, so lower is sooner. Coming later,
    // 3 to 5, raises no event.
    const std::vector<Case> cases = {
        {5, 3, "suggest_sooner"},
        {3, 5, std::nullopt},
        {3, std::nullopt, "suggest_gone"},
        {std::nullopt, 4, "suggest_started"},
        {std::nullopt, std::nullopt, std::nullopt},
        {3, 3, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decide_suggest_event(c.before, c.today), c.want);
}

}  // namespace
}  // namespace velmora::engine
