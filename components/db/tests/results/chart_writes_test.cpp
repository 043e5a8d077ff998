/*
 * Checks what storing one read of a store chart leaves in the database and what it reports back.
 * Lists of chart reads are built in memory and passed to store_chart, and the rows behind it are
 * then read with plain SQL or through read_chart. The median and release-date helpers are first
 * tried alone, because the stored rows are built from their results. Where a test stores more than
 * once, the order of the calls and the fixture's clock matter: a second read on the same day
 * replaces the first, while one on a later day is compared with it.
 */
#include "velmora/db/results/chart_writes.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>

#include "results_fixture.hpp"
#include "velmora/db/results/charts.hpp"

namespace velmora::db {
namespace {

using testing::ResultsDb;

// The name is derived from the key, so storing entry("2") over an app called "Old name" must
// rename it to "App 2". The store is fixed to iOS, so an app added beforehand as ("ios", "2") is
// the same app as entry("2").
ChartRead entry(std::string key, std::optional<std::uint64_t> ratings = std::nullopt,
                std::optional<std::string> released = std::nullopt) {
    ChartRead read;
    read.app.store = core::Store::ios;
    read.app.key = key;
    read.app.name = "App " + key;
    read.app.released = std::move(released);
    read.ratings = ratings;
    return read;
}

// Keys run from 1 to n. The first with_counts entries get falling counts from 1000 and the rest
// get none, so counted(100, 51) holds 1000 down to 950 and then 49 entries without a count.
std::vector<ChartRead> counted(std::size_t n, std::size_t with_counts) {
    std::vector<ChartRead> out;
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(entry(std::to_string(i + 1), i < with_counts
                                                       ? std::optional<std::uint64_t>(1000 - i)
                                                       : std::nullopt));
    }
    return out;
}

// The expected values are the element at index n/2 of the n known counts in ascending order. For
// 5, 1 and a missing count, two of three are known, the sorted list is 1, 5 and index 1 gives 5.
TEST(ChartWrites, MedianNeedsCountsForMoreThanHalfOfTheEntries) {
    struct Case {
        std::vector<std::optional<std::uint64_t>> counts;
        std::optional<std::int64_t> median;
    };
    // One known count out of two is exactly half, which is not enough. Counts are unsigned and the
    // median is signed, so a median above the signed range is capped at 9223372036854775807
    // instead of turning negative.
    const Case cases[] = {
        {{}, std::nullopt},
        {{7}, 7},
        {{std::nullopt}, std::nullopt},
        {{5, std::nullopt}, std::nullopt},
        {{5, 1, std::nullopt}, 5},
        {{40, 10, 30, 20}, 30},  // even count: the upper middle value
        {{3, 1, 2}, 2},
        {{18446744073709551615ull, 1, 2}, 2},
        {{18446744073709551615ull, 18446744073709551615ull}, 9223372036854775807},
    };
    for (const auto& c : cases) {
        std::vector<ChartRead> entries;
        for (const auto& count : c.counts) {
            entries.push_back(entry("1", count));
        }
        EXPECT_EQ(chart_median(entries), c.median) << entries.size();
    }
    // The 51 counts sort from 950 to 1000, and index 25 is 975. With 50 of 100 the known counts
    // are only half, so there is no median.
    EXPECT_EQ(chart_median(counted(100, 51)), 1000 - 25);
    EXPECT_EQ(chart_median(counted(100, 50)), std::nullopt);
}

TEST(ChartWrites, ReleaseDateIsTheDatePartCutOnACharacterBoundary) {
    // A text is cut to ten bytes only if byte 10, counted from 0, starts a character. In
    // "2023-07-1é" the é fills bytes 9 and 10, so a cut would split it and the whole text is kept.
    // In the last case é starts at byte 10 and the cut leaves the ten digits.
    const std::pair<const char*, const char*> cases[] = {
        {"2023-07-14T07:00:00Z", "2023-07-14"},
        {"2023-07-14", "2023-07-14"},
        {"2023", "2023"},
        {"", ""},
        {"2023-07-1\xc3\xa9xyz", "2023-07-1\xc3\xa9xyz"},  // byte 10 continues "é"
        {"123456789\xc3\xa9", "123456789\xc3\xa9"},
        {"1234567890\xc3\xa9", "1234567890"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(chart_release_date(in), out) << in;
    }
}

TEST(ChartWrites, StoresTheChartItsDayAndTheWatchedPlacesInOneGo) {
    ResultsDb t;
    // Added before the store call, so that the chart meets an existing row: it must keep its id
    // and take the new name.
    const auto watched = t.add_app("ios", "2", "Old name");
    t.watch(watched, 1);
    // Two of the three counts are known and sort to 17, 5230, so index 1 makes the median 5230.
    const std::vector<ChartRead> first = {
        entry("1", 5230, "2023-07-14T07:00:00Z"),
        entry("2", std::nullopt, "2020-01-02"),
        entry("3", 17, std::nullopt),
    };
    auto places = store_chart(*t, "us", core::ChartKind::free, "6014", first);
    ASSERT_TRUE(places) << db_error_debug(places.error());
    // A chart read for the first time: the watched app counts as seen.
    EXPECT_EQ(*places, (std::vector<WatchedChartPlace>{{watched, 2, true}}));

    const auto id = [&](std::string_view key) {
        return t.one<std::int64_t>("SELECT id FROM apps WHERE key=?1", key);
    };
    EXPECT_EQ(t.one<std::string>("SELECT name FROM apps WHERE id=?1", watched), "App 2");
    // A missing count is written as null instead of dropping the entry, because an app's rank is
    // its position in this list.
    EXPECT_EQ(t.one<std::string>("SELECT apps FROM charts"),
              fmt::format("[[{},5230],[{},null],[{},17]]", id("1"), watched, id("3")));
    EXPECT_EQ(t.one<std::int64_t>("SELECT median FROM charts"), 5230);
    EXPECT_EQ(t.one<std::int64_t>("SELECT at FROM charts"), t.clock.now_secs());
    EXPECT_EQ(t.one<std::string>("SELECT apps FROM chart_days"),
              fmt::format(R"([[{},"2023-07-14"],[{},"2020-01-02"],[{},null]])", id("1"), watched,
                          id("3")));
    // Three apps are on the chart, but only the watched one gets a rank row.
    EXPECT_EQ((t.all<std::int64_t, std::int64_t>("SELECT day,rank FROM chart_ranks")),
              (std::vector<std::tuple<std::int64_t, std::int64_t>>{{t.today(), 2}}));
    auto chart = read_chart(*t, "us", core::ChartKind::free, "6014").value();
    ASSERT_TRUE(chart);
    ASSERT_EQ(chart->apps.size(), 3u);
    EXPECT_EQ(chart->apps[0].ratings, 5230u);

    // A second read of the same day without counts: the day's list and places are replaced, the
    // check is not added twice and the median stays.
    const std::vector<ChartRead> second = {entry("3"), entry("1"), entry("2")};
    places = store_chart(*t, "us", core::ChartKind::free, "6014", second);
    ASSERT_TRUE(places);
    EXPECT_EQ(*places, (std::vector<WatchedChartPlace>{{watched, 3, true}}));
    EXPECT_EQ(t.one<std::int64_t>("SELECT count(*) FROM chart_checks"), 1);
    EXPECT_EQ(t.one<std::int64_t>("SELECT count(*) FROM chart_days"), 1);
    EXPECT_EQ((t.all<std::int64_t, std::int64_t>("SELECT day,rank FROM chart_ranks")),
              (std::vector<std::tuple<std::int64_t, std::int64_t>>{{t.today(), 3}}));
    EXPECT_EQ(t.one<std::int64_t>("SELECT median FROM charts"), 5230);
    // These entries have no release dates, and the dates stored earlier the same day are not
    // carried over.
    EXPECT_EQ(t.one<std::string>("SELECT apps FROM chart_days"),
              fmt::format("[[{},null],[{},null],[{},null]]", id("3"), id("1"), watched));
}

TEST(ChartWrites, AnAppNewToAChartReadBeforeIsNotSeen) {
    ResultsDb t;
    const auto a = t.add_app("ios", "1");
    const auto b = t.add_app("ios", "2");
    t.watch(a, 1);
    t.watch(b, 1);
    ASSERT_TRUE(store_chart(*t, "us", core::ChartKind::paid, "all", std::vector{entry("1")}));
    // Moves the second read to a later day, so the first one counts as an earlier check of this
    // chart.
    t.clock.advance(std::chrono::hours(24));
    auto places =
        store_chart(*t, "us", core::ChartKind::paid, "all", std::vector{entry("2"), entry("1")});
    ASSERT_TRUE(places);
    // Places come back in chart order, so b at 1 precedes a at 2 although a was watched first.
    EXPECT_EQ(*places, (std::vector<WatchedChartPlace>{{b, 1, false}, {a, 2, true}}));
    // Another chart of the same country is its own: read for the first time, everyone is seen.
    places = store_chart(*t, "us", core::ChartKind::free, "all", std::vector{entry("2")});
    ASSERT_TRUE(places);
    EXPECT_EQ(*places, (std::vector<WatchedChartPlace>{{b, 1, true}}));
}

TEST(ChartWrites, DayListsOlderThanSixtyDaysAreDropped) {
    ResultsDb t;
    const auto today = t.today();
    for (const auto day : {today - 61, today - 60, today - 3}) {
        t.exec(fmt::format("INSERT INTO chart_days VALUES ('us','free','all',{},'[]')", day));
    }
    t.exec(fmt::format("INSERT INTO chart_days VALUES ('us','paid','all',{},'[]')", today - 90));
    ASSERT_TRUE(store_chart(*t, "us", core::ChartKind::free, "all", std::vector{entry("1")}));
    // Days are read back as ages. Age 61 is gone and age 60 is still kept, so the limit is
    // inclusive. The paid list survives at 90 days because storing a free chart prunes lists of
    // its own kind only.
    EXPECT_EQ((t.all<std::string, std::int64_t>(
                  "SELECT kind,? - day FROM chart_days ORDER BY kind,day", today)),
              (std::vector<std::tuple<std::string, std::int64_t>>{
                  {"free", 60}, {"free", 3}, {"free", 0}, {"paid", 90}}));
}

TEST(ChartWrites, AFailureLeavesNothingOfTheChart) {
    ResultsDb t;
    // A release text that is not UTF-8 cannot be written as JSON.
    const std::vector<ChartRead> bad = {entry("1", 3), entry("2", 4, "20\xff")};
    auto stored = store_chart(*t, "us", core::ChartKind::free, "all", bad);
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().kind, DbErrorKind::json);
    EXPECT_EQ(t.one<std::int64_t>("SELECT count(*) FROM apps"), 0);
    EXPECT_EQ(t.one<std::int64_t>("SELECT count(*) FROM charts"), 0);
    EXPECT_EQ(t.one<std::int64_t>("SELECT count(*) FROM chart_checks"), 0);
}

}  // namespace
}  // namespace velmora::db
