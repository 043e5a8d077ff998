/*
 * Checks the daily ratings of an app: the plain history of one country and the summary over
 * several. Rows are written by add_rating on days relative to the fixture's today, then read
 * through rating_history or rating_series. The summary also reads one baseline day before its
 * window, so that the first day of the window has something to be compared with. The star
 * histogram is kept as JSON text, and its parser and the reader for optional numbers are tested
 * directly as well.
 */
#include "velmora/db/results/ratings.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "results/rating_rows.hpp"
#include "results_fixture.hpp"

namespace velmora::db {
namespace {

using testing::ResultsDb;

// Writes one day for one country, or updates it if the day is already there. The writer is held
// only until the helper returns, so the reads that follow do not overlap with it. A failed
// assertion in here ends the helper, not the calling test.
void add_rating(ResultsDb& t, std::int64_t app, core::CountryCode country, std::int64_t day,
                std::optional<double> average, std::int64_t count,
                std::optional<std::string_view> stars = std::nullopt) {
    auto w = t.db->lock_writer();
    ASSERT_TRUE(
        w->run("INSERT INTO ratings VALUES (?1,?2,?3,?4,?5,?6) ON CONFLICT DO UPDATE SET "
               "average=excluded.average,count=excluded.count,stars=coalesce(excluded."
               "stars,stars)",
               app, country, day, average, count, stars));
}

TEST(Ratings, HistoryListsTheDaysOfTheWindowOldestFirst) {
    ResultsDb t;
    const auto app = t.add_app("ios", "1");
    const auto d = t.today();
    add_rating(t, app, "us", d - 3, 4.5, 10);
    add_rating(t, app, "us", d - 1, std::nullopt, 12);
    add_rating(t, app, "us", d, 4, 13);
    add_rating(t, app, "gb", d, 3.0, 1);
    // The window counts back from today, so 0 means today alone and 1 adds yesterday.
    EXPECT_EQ(rating_history(*t, app, "us", 0).value(),
              (std::vector<RatingDay>{{day_text(d), 4.0, 13}}));
    EXPECT_EQ(rating_history(*t, app, "us", 1).value().size(), 2u);
    EXPECT_EQ(rating_history(*t, app, "us", 90).value(),
              (std::vector<RatingDay>{{day_text(d - 3), 4.5, 10},
                                      {day_text(d - 1), std::nullopt, 12},
                                      {day_text(d), 4.0, 13}}));
    // A negative window acts like 0, and the largest possible one must not overflow when it is
    // taken off today's day number.
    EXPECT_EQ(rating_history(*t, app, "us", -5).value().size(), 1u);
    EXPECT_EQ(rating_history(*t, app, "us", INT64_MAX).value().size(), 3u);

    // A text in the average column is reported as an error and not read as a missing average.
    t.exec("UPDATE ratings SET average='high' WHERE country='gb'");
    EXPECT_EQ(rating_history(*t, app, "gb", 5).error().kind, DbErrorKind::sql);
}

TEST(Ratings, SeriesCountsNewRatingsOnlyBetweenConsecutiveDays) {
    ResultsDb t;
    const auto app = t.add_app("ios", "1");
    const auto d = t.today();
    // The window is two days, d - 1 and d, so this row is the baseline. It is also the only "us"
    // row with a histogram.
    add_rating(t, app, "us", d - 2, 4.0, 100, "[60,20,10,5,5]");
    add_rating(t, app, "us", d - 1, 4.1, 104);
    add_rating(t, app, "us", d, 4.2, 103);
    // A later read the same day without a histogram keeps the stored one.
    add_rating(t, app, "us", d, 4.2, 103);
    // Read before the window's baseline day: its histogram is not among the rows read.
    add_rating(t, app, "gb", d - 3, 3.0, 7, "[1,1,1,2,2]");
    add_rating(t, app, "gb", d - 1, 3.5, 9);
    add_rating(t, app, "de", d, 5.0, 500);

    // "us" is listed twice on purpose: repeated countries are counted each time. "fr" has no rows
    // and must still get an entry.
    const std::vector<core::CountryCode> countries = {"us", "gb", "fr", "de", "us"};
    auto summary = rating_series(*t, app, countries, 2).value();
    EXPECT_EQ(summary.from, day_text(d - 1));
    // On d - 1 "us" grows from 100 to 104, which counted twice gives 8. On d it falls from 104 to
    // 103, and a fall shows as 0, not as a negative number. "gb" adds nothing because its days d -
    // 3 and d - 1 are not neighbours.
    EXPECT_EQ(summary.new_per_day, (std::vector<std::optional<std::int64_t>>{8, 0}));
    EXPECT_EQ(summary.total, 103 + 9 + 500 + 103);
    ASSERT_TRUE(summary.stars);
    // Twice the baseline histogram of "us". The one of "gb" is from d - 3, outside the rows read,
    // so it is missing from the sum.
    EXPECT_EQ(*summary.stars, (std::array<std::uint64_t, 5>{120, 40, 20, 10, 10}));

    // Sorted by count, largest first, the argument order kept on ties.
    ASSERT_EQ(summary.countries.size(), 5u);
    const auto& de = summary.countries[0];
    EXPECT_EQ(de.country, "de");
    // A single reading has nothing to be compared with, so the gain is unknown, not 0.
    EXPECT_EQ(de.gained, std::nullopt);
    const auto& us = summary.countries[1];
    EXPECT_EQ(us.country, "us");
    EXPECT_EQ(us.count, 103);
    // Measured from the baseline to the newest count, 103 - 100, so the drop on the last day is
    // included.
    EXPECT_EQ(us.gained, 3);
    EXPECT_EQ(us.average, 4.2);
    EXPECT_EQ(us.trend, (std::vector<std::optional<double>>{4.1, 4.2}));
    EXPECT_EQ(summary.countries[2].country, "us");
    EXPECT_EQ(summary.countries[3].country, "gb");
    // The trend has one slot per day of the window, and a day without a reading stays empty so
    // that the positions still match the days.
    EXPECT_EQ(summary.countries[3].trend, (std::vector<std::optional<double>>{3.5, std::nullopt}));
    const auto& fr = summary.countries[4];
    EXPECT_EQ(fr.country, "fr");
    EXPECT_EQ(fr.count, 0);
    EXPECT_TRUE(fr.trend.empty());
    EXPECT_EQ(fr.average, std::nullopt);
}

TEST(Ratings, SeriesWithoutConsecutiveDaysOrHistogram) {
    ResultsDb t;
    const auto app = t.add_app("ios", "1");
    const auto d = t.today();
    add_rating(t, app, "us", d - 3, 4.0, 10);
    add_rating(t, app, "us", d - 1, 4.0, 20);
    const std::vector<core::CountryCode> us = {"us"};
    auto summary = rating_series(*t, app, us, 3).value();
    // The readings are two days apart, so the ten new ratings cannot be assigned to a day, and
    // each day is unknown, not 0.
    EXPECT_EQ(summary.new_per_day,
              (std::vector<std::optional<std::int64_t>>{std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(summary.stars, std::nullopt);
    // The gain over the whole window needs no neighbouring days: 20 - 10.
    EXPECT_EQ(summary.countries[0].gained, 10);
    EXPECT_TRUE(rating_series(*t, app, us, 0).value().new_per_day.empty());
}

// The histogram has to be an array of exactly five whole numbers that are not negative. One bad
// row fails the whole summary, whereas a row without a histogram, as in the test above, only
// leaves the stars empty.
TEST(Ratings, AnUnreadableHistogramFailsTheSummary) {
    ResultsDb t;
    const auto app = t.add_app("ios", "1");
    const std::vector<core::CountryCode> us = {"us"};
    for (const char* bad :
         {"[1,2,3,4]", "[1,2,3,4,5,6]", "[1,2,3,4,-5]", "", "x", "[1,2,3,4,5.5]"}) {
        t.exec("DELETE FROM ratings");
        add_rating(t, app, "us", t.today(), 4.0, 10, bad);
        auto r = rating_series(*t, app, us, 5);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().kind, DbErrorKind::json) << bad;
    }
    EXPECT_EQ(parse_star_counts("[1,2,3,4]").error().message,
              "invalid length 4, expected an array of length 5");
    EXPECT_EQ(parse_star_counts(" [1,2,3,4,5] ").value(),
              (std::array<std::uint64_t, 5>{1, 2, 3, 4, 5}));
}

TEST(Ratings, OptionalFloatColumnReader) {
    ResultsDb t;
    auto r = read_connection(*t);
    // One value of each SQLite storage type: null, integer, real, text and blob.
    auto row = r->prepare("SELECT NULL,3,2.5,'x',x'00'");
    ASSERT_TRUE(row);
    // The columns can be read only after the statement has been stepped onto its row.
    ASSERT_TRUE(row->step().value());
    EXPECT_EQ(column_opt_f64(*row, 0).value(), std::nullopt);
    // Whole numbers are accepted and widened, so an average stored as 3 reads as 3.0.
    EXPECT_EQ(column_opt_f64(*row, 1).value(), 3.0);
    EXPECT_EQ(column_opt_f64(*row, 2).value(), 2.5);
    EXPECT_EQ(column_opt_f64(*row, 3).error().kind, DbErrorKind::sql);
    EXPECT_EQ(column_opt_f64(*row, 4).error().kind, DbErrorKind::sql);
    // The row has columns 0 to 4. An index past them must give an error, because an empty value
    // would look like a real null.
    EXPECT_EQ(column_opt_f64(*row, 5).error().kind, DbErrorKind::sql);
}

}  // namespace
}  // namespace velmora::db
