/*
 * Checks the reading side of charts: the stored chart, an app's rank on a day, its history and the
 * movers between two day lists. Rows are mostly inserted as raw SQL, so the tests can set up exact
 * days, older list forms and broken JSON. Results keep two cases apart, a chart that was not read
 * and a chart that was read without the app on it. Days are numbers, so neighbouring days differ
 * by one, and the tests that depend on the current day take it from the fixture.
 */
#include "velmora/db/results/charts.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "results/chart_rows.hpp"
#include "results_fixture.hpp"

namespace velmora::db {
namespace {

using testing::ResultsDb;

// Keeps the order of the moves, so comparing its result also checks how a list is sorted.
std::vector<std::int64_t> ids_of(const std::vector<ChartMove>& moves) {
    std::vector<std::int64_t> ids;
    for (const auto& m : moves) {
        ids.push_back(m.app.id);
    }
    return ids;
}

TEST(Charts, ReadsTheStoredChartWithItsApps) {
    ResultsDb t;
    EXPECT_EQ(read_chart(*t, "us", core::ChartKind::free, "all").value(), std::nullopt);
    const auto a = t.add_app("ios", "1", "Alpha");
    const auto b = t.add_app("ios", "2", "Beta");
    // The spaces around the list are deliberate: white space outside the JSON is accepted, while
    // other trailing text is refused further down. The list stores no ranks, so they come from the
    // position, starting at 1.
    t.exec(
        fmt::format("INSERT INTO charts VALUES ('us','free','all',500,' [[{},120],[{},null]] ',"
                    "120)",
                    a, b));
    auto chart = read_chart(*t, "us", core::ChartKind::free, "all").value();
    ASSERT_TRUE(chart);
    EXPECT_EQ(chart->at, 500);
    EXPECT_EQ(chart->median, 120);
    ASSERT_EQ(chart->apps.size(), 2u);
    EXPECT_EQ(chart->apps[0].rank, 1u);
    EXPECT_EQ(chart->apps[0].ratings, 120u);
    EXPECT_EQ(chart->apps[0].app.name, "Alpha");
    EXPECT_EQ(chart->apps[1].rank, 2u);
    EXPECT_EQ(chart->apps[1].ratings, std::nullopt);

    struct Bad {
        const char* apps;
        DbErrorKind kind;
    };
    // An entry must be exactly an app id and a count, with no negative or fractional number. A
    // well-formed id that has no app row is a different failure, not_found, so callers can tell
    // broken text from a missing app.
    const Bad bad[] = {
        {"[[9999,1]]", DbErrorKind::not_found},
        {"[[1,1]] x", DbErrorKind::json},
        {"[[1]]", DbErrorKind::json},
        {"[[1,2,3]]", DbErrorKind::json},
        {"[[-1,2]]", DbErrorKind::json},
        {"[[1,2.5]]", DbErrorKind::json},
        {"[1]", DbErrorKind::json},
        {"{}", DbErrorKind::json},
    };
    for (const auto& c : bad) {
        t.exec(fmt::format("UPDATE charts SET apps='{}'", c.apps));
        auto r = read_chart(*t, "us", core::ChartKind::free, "all");
        ASSERT_FALSE(r) << c.apps;
        EXPECT_EQ(r.error().kind, c.kind) << c.apps;
        // The JSON library puts this marker in its exception texts, so finding it would mean its
        // raw wording had leaked into the error.
        EXPECT_EQ(r.error().message.find("json.exception"), std::string::npos) << r.error().message;
    }
}

TEST(Charts, ChartKeyBindingNeedsThreeParameters) {
    ResultsDb t;
    auto r = read_connection(*t);
    auto two = r->prepare("SELECT ?1,?2");
    ASSERT_TRUE(two);
    // A statement with too few parameters must give an error here instead of running with part of
    // the chart key.
    EXPECT_EQ(bind_chart_key(*two, "us", core::ChartKind::free, "all").error().kind,
              DbErrorKind::sql);
    auto three = r->prepare("SELECT ?1||?2||?3");
    ASSERT_TRUE(three);
    ASSERT_TRUE(bind_chart_key(*three, "us", core::ChartKind::free, "all"));
    // The joined text shows both the binding order, country, kind, category, and that the kind is
    // bound as a word.
    EXPECT_EQ(three->one<std::string>().value(), "usfreeall");
}

TEST(Charts, RankOnADayUsesTheNewestReadDayNotAfterIt) {
    ResultsDb t;
    const auto app = t.add_app("ios", "1");
    // The free chart was read on days 10 and 12, and the app has a place only on day 10. The paid
    // rank has no matching check, which is enough for app_ever_charted.
    t.exec(fmt::format(
        "INSERT INTO chart_checks VALUES ('us','free','all',10),('us','free','all',12);"
        "INSERT INTO chart_ranks VALUES ({0},'us','free','all',10,5),({0},'us','paid','all',3,1)",
        app));
    auto r = read_connection(*t);
    using Place = std::optional<std::optional<std::int64_t>>;
    struct Case {
        std::int64_t day;
        Place place;
    };
    // An empty outer optional means no read up to that day; an empty inner one means the newest
    // read did not have the app. Day 11 falls back to day 10 and gives 5. Day 40 falls back to day
    // 12 and gives no place, without reaching further back to the old 5.
    const Case cases[] = {{9, Place{}},
                          {10, Place{5}},
                          {11, Place{5}},
                          {12, Place{std::optional<std::int64_t>{}}},
                          {40, Place{std::optional<std::int64_t>{}}}};
    for (const auto& c : cases) {
        EXPECT_EQ(chart_rank_on(*r, app, "us", core::ChartKind::free, "all", c.day).value(),
                  c.place)
            << c.day;
    }
    EXPECT_EQ(chart_rank_on(*r, app, "us", core::ChartKind::free, "games", 11).value(), Place{});
    // The comparison is strict: the check on day 10 is before day 11 but not before day 10.
    EXPECT_TRUE(chart_checked_before(*r, "us", core::ChartKind::free, "all", 11).value());
    EXPECT_FALSE(chart_checked_before(*r, "us", core::ChartKind::free, "all", 10).value());
    EXPECT_TRUE(app_ever_charted(*r, app, "us", core::ChartKind::paid, "all").value());
    EXPECT_FALSE(app_ever_charted(*r, app, "gb", core::ChartKind::paid, "all").value());
}

TEST(Charts, TodaysSpotsListOnlyCountriesWithAPlace) {
    ResultsDb t;
    const auto app = t.add_app("ios", "1");
    const auto d = t.today();
    t.exec(fmt::format(
        "INSERT INTO chart_checks VALUES ('us','free','games',{1}),('us','paid','games',{1}),"
        "('gb','free','games',{1}),('us','grossing','games',{2});"
        "INSERT INTO chart_ranks VALUES ({0},'us','free','games',{1},4),"
        "({0},'us','grossing','games',{2},9),({0},'gb','free','all',{1},2)",
        app, d, d - 1));
    ChartSpotItem item{7, app, {"us", "gb", "de"}, "games"};
    auto spots = today_chart_ranks(*t, std::span(&item, 1)).value();
    // Only "us" remains. "gb" was checked for games today but has its place in another category,
    // and "de" has no rows at all.
    ASSERT_EQ(spots.size(), 1u);
    EXPECT_EQ(spots[0].product_id, 7);
    EXPECT_EQ(spots[0].country, "us");
    EXPECT_EQ(spots[0].free, 4);
    EXPECT_EQ(spots[0].grossing, 9);  // read yesterday, not yet today
    // The paid chart was read today without the app, so a check alone gives no rank.
    EXPECT_EQ(spots[0].paid, std::nullopt);
    EXPECT_EQ(chart_rank_today(*t, app, "us", core::ChartKind::free, "games").value(),
              std::optional<std::optional<std::int64_t>>{4});
}

TEST(Charts, HistoryHasOnePointPerDayOfTheSpan) {
    ResultsDb t;
    const auto app = t.add_app("ios", "1");
    t.exec(fmt::format(
        "INSERT INTO chart_checks VALUES ('us','free','all',100),('us','free','all',102);"
        "INSERT INTO chart_ranks VALUES "
        "({0},'us','free','all',102,3),({0},'us','free','all',103,8)",
        app));
    auto r = read_connection(*t);
    // Both ends of the span count, so 99 to 104 gives six points. Each holds whether the chart was
    // read and the rank, with 0 for no place. Day 103 has a rank but no check and still counts as
    // read, while day 100 has a check but no rank.
    EXPECT_EQ(chart_history(*r, app, "us", core::ChartKind::free, "all", 99, 104).value(),
              (std::vector<ChartPoint>{
                  {false, 0}, {true, 0}, {false, 0}, {true, 3}, {true, 8}, {false, 0}}));
    // A span that ends before it starts is empty and not an error.
    EXPECT_EQ(chart_history(*r, app, "us", core::ChartKind::free, "all", 105, 104).value(),
              std::vector<ChartPoint>{});
    EXPECT_EQ(chart_history(*r, app, "us", core::ChartKind::free, "all", 100, 100).value(),
              (std::vector<ChartPoint>{{true, 0}}));
    // A span beyond ten years is cut at its end.
    EXPECT_EQ(
        chart_history(*r, app, "us", core::ChartKind::free, "all", 0, INT64_MAX).value().size(),
        3661u);
    EXPECT_EQ(chart_history(*r, app, "gb", core::ChartKind::free, "all", 100, 101).value(),
              (std::vector<ChartPoint>{{false, 0}, {false, 0}}));
}

TEST(Charts, MoversCompareTheOldestAndNewestListOfTheSpan) {
    ResultsDb t;
    std::vector<std::int64_t> a;
    for (int i = 0; i < 7; ++i) {
        a.push_back(t.add_app("ios", std::to_string(i + 1), fmt::format("App {}", i)));
    }
    const auto d = t.today();
    // The oldest row has the step-2 form (counts as second values) and lists a[2] twice.
    t.exec(fmt::format(
        "INSERT INTO chart_days VALUES "
        "('us','free','all',{0},'[[{2},10],[{3},null],[{4},5],[{4},5],"
        "[{5},1],[{6},1],\"junk\",[\"x\"]]'),"
        "('us','free','all',{1},'not even json'),"
        "('us','free','all',{7},'[{4},[{3},\"2024-01-02\"],[{8},\"2025-05-05\"],[{2}],{5},{5}]'),"
        "('us','free','all',{9},'[[{6}]]')",
        d - 7, d - 3, a[0], a[1], a[2], a[3], a[4], d, a[5], d - 8));

    // Seven days reach back to d - 7 inclusive, so the row at d - 8 stays out and three rows are
    // counted. The unreadable row at d - 3 is counted too, but it does no harm because only the
    // two outer lists are compared.
    auto movers = chart_days_range(*t, "us", core::ChartKind::free, "all", 7).value();
    EXPECT_EQ(movers.kind, core::ChartKind::free);
    EXPECT_EQ(movers.days_read, 3);
    EXPECT_EQ(movers.from, day_text(d - 7));
    EXPECT_EQ(movers.to, day_text(d));
    // Older: a0 1, a1 2, a2 3, a3 5, a4 6.  Newer: a2 1, a1 2, a5 3, a0 4, a3 5 (twice).
    EXPECT_EQ(ids_of(movers.up), (std::vector<std::int64_t>{a[2]}));
    EXPECT_EQ(movers.up[0].now, 1);
    EXPECT_EQ(movers.up[0].before, 3);
    EXPECT_EQ(ids_of(movers.down), (std::vector<std::int64_t>{a[0]}));
    EXPECT_EQ(ids_of(movers.new_), (std::vector<std::int64_t>{a[5]}));
    EXPECT_EQ(movers.new_[0].released, "2025-05-05");
    EXPECT_EQ(movers.new_[0].before, std::nullopt);
    EXPECT_EQ(ids_of(movers.gone), (std::vector<std::int64_t>{a[4]}));
    EXPECT_EQ(movers.gone[0].before, 6);
    EXPECT_EQ(movers.gone[0].now, std::nullopt);

    // One row in the span: nothing to compare. Zero days still looks one day back.
    auto one = chart_days_range(*t, "us", core::ChartKind::free, "all", 0).value();
    EXPECT_EQ(one.days_read, 1);
    EXPECT_EQ(one.from, std::nullopt);
    EXPECT_TRUE(one.up.empty() && one.down.empty() && one.new_.empty() && one.gone.empty());

    // The doubled brace is the formatter's escape for a single one, so the newest list becomes
    // broken JSON. Unlike the middle row, an outer row has to be readable.
    t.exec(fmt::format("UPDATE chart_days SET apps='{{' WHERE day={}", d));
    EXPECT_EQ(chart_days_range(*t, "us", core::ChartKind::free, "all", 7).error().kind,
              DbErrorKind::json);
}

TEST(Charts, MoverOrderIsBiggestMoveFirstAndAnAppsFirstPlaceCounts) {
    using Entries = std::vector<ChartDayEntry>;
    // App 1 is listed at 1 and again at 7. It now stands at 4, so its first place makes it fall by
    // 3, whereas its last place would make it rise.
    const Entries older = {{1, {}}, {2, {}}, {3, {}}, {4, {}}, {5, {}}, {6, {}}, {1, {}}};
    const Entries newer = {{5, {}}, {3, {}}, {7, {}}, {1, {}}, {8, {}}, {7, {}}, {2, {}}};
    const auto moves = chart_moves(older, newer);
    auto ids = [](const std::vector<ChartMoveId>& list) {
        std::vector<std::int64_t> out;
        for (const auto& m : list) {
            out.push_back(m.app);
        }
        return out;
    };
    // App 5 climbs from 5 to 1 and app 3 from 3 to 2, so 5 comes first. Going down, app 2 loses
    // five places and app 1 three. New apps are ordered by their new place and gone ones by their
    // old place.
    EXPECT_EQ(ids(moves.up), (std::vector<std::int64_t>{5, 3}));
    EXPECT_EQ(ids(moves.down), (std::vector<std::int64_t>{2, 1}));
    EXPECT_EQ(ids(moves.new_), (std::vector<std::int64_t>{7, 8}));
    EXPECT_EQ(ids(moves.gone), (std::vector<std::int64_t>{4, 6}));
}

}  // namespace
}  // namespace velmora::db
