#include "velmora/db/keywords/keyword_history.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <limits>

#include "keyword_store_fixture.hpp"
#include "velmora/db/foundation/days.hpp"
#include "velmora/db/keywords/queries.hpp"

namespace velmora::db {
namespace {

using Ids = std::vector<std::int64_t>;
using std::nullopt;

class KeywordHistoryTest : public testing_support::KeywordStoreTest {
  protected:
    KeywordHistoryTest() {
        app = add_app("Mine");
        rival = add_app("Rival");
        product = add_product("Mine", app);
        query = ensure_query(db(), "habit tracker", "us", core::Platform::iphone).value();
        watch(app, today - 100);
    }
    void version(std::int64_t app_id, core::CountryCode country, std::int64_t day,
                 std::string_view text) {
        exec(
            "INSERT INTO page_changes (app_id,country,at,day,what,before,after) VALUES "
            "(?1,?2,0,?3,'version','0',?4)",
            app_id, country, day, text);
    }
    HistoryMarker gap(std::int64_t day, std::int64_t until) {
        return HistoryMarker{nullopt, day_text(day), "gap",  day_text(until),
                             nullopt, nullopt,       nullopt};
    }

    // With a check and a rank of 4 yesterday, each of `days` draws the history from day 0: one
    // point a day up to today.
    void expect_drawn_from_day_zero(std::initializer_list<std::int64_t> days) {
        check(query, today - 1);
        rank(query, app, today - 1, 4);
        for (const std::int64_t d : days) {
            SCOPED_TRACE(d);
            auto history = read_keyword_history(db(), query, nullopt, Ids{app}, d);
            ASSERT_TRUE(history) << db_error_text(history.error());
            EXPECT_EQ(history->from, "1970-01-01");
            ASSERT_EQ(history->series.size(), 1u);
            ASSERT_EQ(history->series[0].points.size(), static_cast<std::size_t>(today + 1));
            EXPECT_EQ(history->series[0].points[static_cast<std::size_t>(today - 1)], 4);
        }
    }

    std::int64_t app = 0, rival = 0, product = 0, query = 0;
};

TEST(RanksAround, LooksBeforeThenOnTheDayAndLatestOfDaysFourToSeven) {
    // A marker on day 10: 15 on d-2, 12 on d-1, 9 on d+4, 8 on d+7.
    RankPoints points(20);
    points[8] = 15;
    points[9] = 12;
    points[14] = 9;
    points[17] = 8;
    auto around = ranks_around(0, points, 10);
    EXPECT_EQ(around.before, 12);
    EXPECT_EQ(around.after, 8);

    RankPoints only_day(20);
    only_day[10] = 5;
    EXPECT_EQ(ranks_around(0, only_day, 10).before, 5);
    EXPECT_EQ(ranks_around(0, only_day, 10).after, nullopt);

    RankPoints zero_first(20);
    zero_first[9] = 0;
    zero_first[8] = 20;
    EXPECT_EQ(ranks_around(0, zero_first, 10).before, 20);

    // A day after the points, or before them: nothing counts outside the list.
    EXPECT_EQ(ranks_around(0, points, 40).before, nullopt);
    EXPECT_EQ(ranks_around(0, points, -6).after, nullopt);
    EXPECT_EQ(ranks_around(100, points, 95).after, nullopt);
}

TEST_F(KeywordHistoryTest, AHugeNumberOfDaysDrawsFromTheFirstDayNumber) {
    expect_drawn_from_day_zero(
        {today + 5, std::int64_t{1'000'000'000'000}, std::numeric_limits<std::int64_t>::max()});
}

TEST_F(KeywordHistoryTest, AStoredCheckFarBeforeDayZeroDoesNotWidenTheWindow) {
    check(query, -4'000'000'000'000);
    expect_drawn_from_day_zero(
        {std::int64_t{0}, std::int64_t{-5}, today + 5, std::int64_t{9'000'000'000'000}});
}

TEST_F(KeywordHistoryTest, WindowOfDaysAndSeriesPoints) {
    check(query, today - 29);
    check(query, today - 10);
    rank(query, app, today - 10, 4);
    check(query, today);
    auto history = read_keyword_history(db(), query, product, Ids{app, rival}, 30);
    ASSERT_TRUE(history) << db_error_text(history.error());
    EXPECT_EQ(history->from, day_text(today - 29));
    EXPECT_EQ(history->to, day_text(today));
    ASSERT_EQ(history->series.size(), 2u);
    const auto& mine = history->series[0].points;
    ASSERT_EQ(mine.size(), 30u);
    EXPECT_EQ(mine[0], 0);
    EXPECT_EQ(mine[19], 4);
    EXPECT_EQ(mine[29], 0);
    EXPECT_EQ(mine[1], nullopt);
    // The rival is not watched: checked days without a rank stay absent.
    EXPECT_EQ(history->series[1].points[0], nullopt);
    EXPECT_EQ(history->series[1].app.name, "Rival");
    EXPECT_EQ(history->first_day, day_text(today - 29));
}

TEST_F(KeywordHistoryTest, RanksBeforeTheWatchedSinceDayStillShow) {
    const auto late = add_app("Late");
    watch(late, today - 2);
    check(query, today - 5);
    check(query, today - 4);
    rank(query, late, today - 4, 7);
    check(query, today - 1);
    auto reader = read_connection(db());
    auto points = rank_series(*reader, query, late, today - 29, today).value();
    ASSERT_EQ(points.size(), 30u);
    EXPECT_EQ(points[24], nullopt);  // checked before it was watched, no rank row
    EXPECT_EQ(points[25], 7);        // a rank row written back for that day
    EXPECT_EQ(points[28], 0);
    EXPECT_TRUE(rank_series(*reader, query, late, today, today - 1).value().empty());
}

TEST_F(KeywordHistoryTest, AllDaysStartAtTheFirstCheckWithAtLeastSevenDays) {
    check(query, today - 3);
    auto history = read_keyword_history(db(), query, std::nullopt, Ids{app}, 0).value();
    EXPECT_EQ(history.from, day_text(today - 6));
    EXPECT_EQ(history.series[0].points.size(), 7u);
    // Days before the first check are no gap: only today-2 and today-1 are.
    EXPECT_EQ(history.markers, (std::vector<HistoryMarker>{gap(today - 2, today)}));

    check(query, today - 40);
    EXPECT_EQ(read_keyword_history(db(), query, std::nullopt, Ids{app}, 0).value().from,
              day_text(today - 40));

    const auto never = ensure_query(db(), "never", "us", core::Platform::iphone).value();
    auto empty = read_keyword_history(db(), never, product, Ids{app}, -5).value();
    EXPECT_EQ(empty.from, day_text(today - 29));
    EXPECT_FALSE(empty.first_day);
    EXPECT_FALSE(empty.best);
    EXPECT_TRUE(empty.markers.empty());
}

TEST_F(KeywordHistoryTest, GapsCoverTheUncheckedRunsUpToYesterday) {
    const std::int64_t d = today - 6;
    check(query, d);
    check(query, d + 4);
    auto history = read_keyword_history(db(), query, std::nullopt, Ids{}, 30).value();
    EXPECT_EQ(history.markers, (std::vector<HistoryMarker>{gap(d + 5, today), gap(d + 1, d + 4)}));

    // A last check before the window: one gap from the window's start to today.
    const auto old = ensure_query(db(), "old", "us", core::Platform::iphone).value();
    check(old, today - 50);
    EXPECT_EQ(read_keyword_history(db(), old, std::nullopt, Ids{}, 30).value().markers,
              (std::vector<HistoryMarker>{gap(today - 29, today)}));
}

TEST_F(KeywordHistoryTest, BestRankOfTheFirstAppEver) {
    rank(query, app, today - 3, 3);
    rank(query, app, today - 1, 3);
    rank(query, rival, today - 1, 1);
    EXPECT_EQ(read_keyword_history(db(), query, std::nullopt, Ids{app, rival}, 30).value().best,
              (BestRank{3, day_text(today - 1)}));
    rank(query, app, today - 400, 2);
    EXPECT_EQ(read_keyword_history(db(), query, std::nullopt, Ids{app}, 30).value().best,
              (BestRank{2, day_text(today - 400)}));
    EXPECT_FALSE(read_keyword_history(db(), query, std::nullopt, Ids{}, 30).value().best);
}

TEST_F(KeywordHistoryTest, AtMostSixSeriesAndUnknownAppsFail) {
    Ids apps{app};
    for (int i = 0; i < 5; ++i)
        apps.push_back(add_app("App " + std::to_string(i)));
    apps.push_back(999);  // seventh: never read
    apps.push_back(998);
    auto history = read_keyword_history(db(), query, std::nullopt, apps, 30);
    ASSERT_TRUE(history);
    EXPECT_EQ(history->series.size(), 6u);
    EXPECT_TRUE(read_keyword_history(db(), query, std::nullopt, Ids{app, 999}, 30)
                    .error()
                    .is(DbErrorKind::not_found));
}

TEST_F(KeywordHistoryTest, MarkersLatestDayFirstWithRanksOfTheFirstLine) {
    const std::int64_t d = today - 10;
    for (std::int64_t day = today - 29; day <= today; ++day) {
        if (day != d)
            check(query, day);  // d is a gap of one day
    }
    rank(query, app, d - 1, 12);
    rank(query, app, d + 7, 8);
    exec("INSERT INTO keywords (text,norm) VALUES ('other','other')");
    const auto other_keyword = scalar<std::int64_t>("SELECT id FROM keywords WHERE norm='other'");
    exec(
        "INSERT INTO annotations (product_id,keyword_id,day,text,by) VALUES (?1,NULL,?2,'all "
        "keywords','you')",
        product, d);
    exec(
        "INSERT INTO annotations (product_id,keyword_id,day,text,by) VALUES (?1,?2,?3,'other "
        "keyword','you')",
        product, other_keyword, d);
    exec(
        "INSERT INTO annotations (product_id,keyword_id,day,text,by) VALUES "
        "(?1,NULL,?2,'future','AI')",
        product, today + 3);
    version(app, "us", d + 3, "2.0");
    version(app, "gb", d + 3, "2.0");
    version(rival, "us", d + 5, "9.9");

    auto history = read_keyword_history(db(), query, product, Ids{app, rival}, 30).value();
    ASSERT_EQ(history.markers.size(), 4u);
    EXPECT_EQ(history.markers[0].text, "future");
    EXPECT_EQ(history.markers[0].by, "AI");
    EXPECT_EQ(history.markers[0].rank_before, nullopt);
    EXPECT_EQ(history.markers[1].kind, "version");
    EXPECT_EQ(history.markers[1].text, "2.0");
    EXPECT_EQ(history.markers[1].day, day_text(d + 3));
    EXPECT_EQ(history.markers[2].kind, "note");
    EXPECT_EQ(history.markers[2].text, "all keywords");
    EXPECT_EQ(history.markers[2].rank_before, 12);
    EXPECT_EQ(history.markers[2].rank_after, 8);
    EXPECT_TRUE(history.markers[2].id);
    EXPECT_EQ(history.markers[3], gap(d, d + 1));

    // Without a product there are no notes; without apps no versions and no ranks.
    auto bare = read_keyword_history(db(), query, std::nullopt, Ids{}, 30).value();
    EXPECT_EQ(bare.markers, (std::vector<HistoryMarker>{gap(d, d + 1)}));
    auto notes_only = read_keyword_history(db(), query, product, Ids{}, 30).value();
    EXPECT_EQ(notes_only.markers[1].rank_before, nullopt);
}

TEST_F(KeywordHistoryTest, BatchedSeriesEqualRankSeriesLineByLine) {
    // Three queries, four apps: watched long ago, watched late, not watched, and watched after
    // the window. Checks with gaps, ranks written back before the watched-since day, rank rows on
    // days without a check, rows just outside the window, and a query never checked in it.
    const auto late = add_app("Late");
    const auto future = add_app("Future");
    watch(late, today - 6);
    watch(future, today + 3);
    const auto second = ensure_query(db(), "habit app", "us", core::Platform::iphone).value();
    const auto quiet = ensure_query(db(), "habit", "gb", core::Platform::ipad).value();
    const std::int64_t from = today - 14, to = today - 1;
    for (const std::int64_t day :
         {from - 1, from, from + 1, today - 9, today - 8, today - 5, today - 3, to, today})
        check(query, day);
    for (const std::int64_t day : {from + 2, today - 7, today - 6, to})
        check(second, day);
    check(quiet, from - 3);
    rank(query, app, from - 1, 2);  // before the window
    rank(query, app, from, 3);
    rank(query, app, today - 8, 9);
    rank(query, app, today, 1);       // after the window
    rank(query, late, today - 9, 4);  // before the app was watched
    rank(query, late, today - 3, 6);
    rank(query, rival, from + 1, 11);
    rank(query, rival, today - 4, 12);  // a day without a check
    rank(second, late, today - 7, 8);   // before watched
    rank(second, late, today - 2, 5);   // no check that day
    rank(second, app, to, 30);
    rank(second, future, today - 6, 14);
    rank(quiet, app, from + 4, 40);  // ranked though never checked in the window

    std::vector<SeriesKey> keys;
    for (const auto q : {query, second, quiet})
        for (const auto a : {app, late, rival, future, std::int64_t{987654}})
            keys.push_back(SeriesKey{q, a});
    keys.push_back(SeriesKey{second, late});  // a line asked for twice
    keys.push_back(SeriesKey{query, app});

    auto reader = read_connection(db());
    for (const auto& [first, last] : {std::pair{from, to}, std::pair{today - 29, today},
                                      std::pair{today, today}, std::pair{to, from}}) {
        SCOPED_TRACE(::testing::Message() << "days " << first << ".." << last);
        auto batched = rank_series_batch(*reader, keys, first, last);
        ASSERT_TRUE(batched) << db_error_text(batched.error());
        ASSERT_EQ(batched->size(), keys.size());
        for (std::size_t i = 0; i < keys.size(); ++i) {
            SCOPED_TRACE(::testing::Message()
                         << "query " << keys[i].query << " app " << keys[i].app);
            auto single = rank_series(*reader, keys[i].query, keys[i].app, first, last);
            ASSERT_TRUE(single) << db_error_text(single.error());
            EXPECT_EQ((*batched)[i], *single);
        }
    }

    // The fixture really holds each kind of point, so the comparison above means something.
    auto mine =
        rank_series_batch(*reader, std::vector<SeriesKey>{{query, late}, {second, late}}, from, to)
            .value();
    EXPECT_EQ(mine[0][5], 4);        // written back before watched
    EXPECT_EQ(mine[0][6], nullopt);  // checked before watched, no rank
    EXPECT_EQ(mine[0][9], 0);        // checked since watched, no rank
    EXPECT_EQ(mine[0][11], 6);
    EXPECT_EQ(mine[1][12], 5);  // a rank row on a day without a check
    EXPECT_EQ(mine[1][11], nullopt);
    EXPECT_TRUE(rank_series_batch(*reader, std::vector<SeriesKey>{}, from, to).value().empty());
}

}  // namespace
}  // namespace velmora::db
