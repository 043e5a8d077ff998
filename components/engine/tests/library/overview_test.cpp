/*
 * Pins down how rank changes become the lists of an overview: which list a pair of states falls
 * into, how a list is sorted, and what build_overview returns for an empty library and for stored
 * chart ranks. The first two tests pass hand-made values straight to the functions. The last two
 * go through the fixture's engine, with chart rows stored for the day of kStart, the day the
 * expected dates count from.
 */
#include "velmora/engine/library/overview.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "checks/support/check_engine.hpp"
#include "velmora/db/library/page_snapshots.hpp"

namespace velmora::engine {
namespace {

using db::RankState;

TEST(OverviewLists, EachPairOfStatesGoesToAtMostOneList) {
    const auto r = [](std::uint32_t rank) { return RankState::ranked(rank, 100); };
    const auto out = RankState::not_in_results(100);
    const auto unwatched = RankState::never_checked();
    struct Case {
        RankState before;
        RankState now;
        std::optional<MoveList> list;
    };
    // The edge lies between ranks 10 and 11. Crossing it wins over the plain direction: 10 to 11
    // is left_top rather than down, and 11 to 10 is entered rather than up. Coming from outside
    // the results counts only when the new rank is inside the edge, and a state that was never
    // checked gives no list on either side.
    const Case cases[] = {
        {r(10), r(11), MoveList::left_top}, {r(11), r(10), MoveList::entered},
        {r(11), r(12), MoveList::down},     {r(12), r(11), MoveList::up},
        {r(3), r(1), MoveList::up},         {r(5), r(5), std::nullopt},
        {out, r(10), MoveList::entered},    {out, r(11), std::nullopt},
        {out, out, std::nullopt},           {r(4), out, MoveList::gone},
        {r(4), unwatched, std::nullopt},    {unwatched, r(1), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(move_list(c.before, c.now), c.list)
            << c.before.rank << " -> " << c.now.rank << " (" << static_cast<int>(c.now.state)
            << ")";
    }
}

TEST(OverviewLists, LargerChangeFirstThenTheBetterRankAndTiesKeepTheirOrder) {
    const auto move = [](std::int64_t id, std::optional<std::uint32_t> before,
                         std::optional<std::uint32_t> now) {
        db::KeywordMove m;
        m.tracked_id = id;
        m.before = before;
        m.now = now;
        // A climb is positive: 15 to 3 gives 12. The casts come before the subtraction because a
        // fall such as 3 to 15 would wrap around in unsigned arithmetic. With one side missing,
        // change keeps its default.
        if (before && now)
            m.change = static_cast<std::int32_t>(*before) - static_cast<std::int32_t>(*now);
        return m;
    };
    for (const int extra : {0, 30}) {  // a short list and one past any small-list threshold
        std::vector<db::KeywordMove> moves{move(1, std::nullopt, 1), move(2, 12, 9), move(3, 15, 3),
                                           move(4, 8, 5), move(5, 9, 6)};
        // These moves all tie at 40 to 39, so only a stable sort keeps their ids ascending; five
        // moves alone might not show the difference.
        for (int i = 0; i < extra; ++i)
            moves.push_back(move(100 + i, 40, 39));
        sort_moves(moves);
        std::vector<std::int64_t> order;
        for (const auto& m : moves)
            order.push_back(m.tracked_id);
        // 15→3 (12), then change 3: 8→5 before 9→6 (better now), then 12→9 (now 9), then the
        // changes of 1 in their order, then the move from unranked (no change) last.
        std::vector<std::int64_t> want{3, 4, 5, 2};
        for (int i = 0; i < extra; ++i)
            want.push_back(100 + i);
        want.push_back(1);
        EXPECT_EQ(order, want) << extra;
    }
}

class OverviewTest : public testing::CheckEngineTest {};

TEST_F(OverviewTest, AnEmptyLibraryAnswersEmptyListsAndTheStartDay) {
    const auto today = db::day_of(kStart);
    for (const std::int64_t days :
         {std::int64_t{7}, std::int64_t{0}, std::int64_t{-3},
          std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()}) {
        auto got = build_overview(*engine, std::nullopt, days);
        ASSERT_TRUE(got) << days << ": " << api_error_text(got.error());
        EXPECT_TRUE(got->entered.empty() && got->up.empty() && got->down.empty() &&
                    got->gone.empty() && got->left_top.empty());
        EXPECT_TRUE(got->spread.empty() && got->charts.empty() && got->rivals.empty());
        // Clamping comes before the subtraction, since subtracting the smallest int64 from a day
        // would overflow. Small values pass unchanged: 0 starts today, and -3 starts three days
        // after today.
        const auto clamped = std::clamp(days, -kMaxOverviewDays, kMaxOverviewDays);
        EXPECT_EQ(got->from, db::day_text(today - clamped)) << days;
    }
}

TEST_F(OverviewTest, ChartSpotsComeFromThePageOfTheFirstCountry) {
    app(5, "555", "Mine");
    product(1, "app", "Mine", 5, {"us", "de"});
    product(2, "app", "Other", 5, {"de"});  // its first country has no page
    core::AppInfo page;
    page.key = "555";
    page.name = "Mine";
    // The category the ranks below use stands second, so taking the page's first category would
    // find no spots.
    page.categories = {{"26", "Wrong"}, {"6014", "Games"}};
    ASSERT_TRUE(db::save_page(*db, "us", page, std::nullopt, kStart));
    exec(
        fmt::format("INSERT INTO chart_ranks (app_id,country,kind,category,day,rank) VALUES "
                    "(5,'us','free','6014',{0},2),(5,'de','paid','6014',{0},1)",
                    db::day_of(kStart)));
    exec(
        fmt::format("INSERT INTO chart_checks VALUES ('us','free','6014',{0}),"
                    "('de','paid','6014',{0})",
                    db::day_of(kStart)));
    auto got = build_overview(*engine, std::nullopt, 7);
    ASSERT_TRUE(got) << api_error_text(got.error());
    ASSERT_EQ(got->spread.size(), 2u);
    // Both spots fit product 1: its only page is the one for us, yet the category found there
    // serves for de too. Product 2 also has app 5 in de, so a third spot would mean that it was
    // given a category without a page for its first country.
    ASSERT_EQ(got->charts.size(), 2u);
    EXPECT_EQ(got->charts[0].product_id, 1);
    EXPECT_EQ(got->charts[0].country, "us");
    EXPECT_EQ(got->charts[0].free, 2);
    EXPECT_EQ(got->charts[1].country, "de");
    EXPECT_EQ(got->charts[1].paid, 1);
}

}  // namespace
}  // namespace velmora::engine
