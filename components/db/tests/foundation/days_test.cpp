/*
 * Checks the conversion between Unix seconds, day numbers counted from 1970-01-01 and written
 * dates. Seconds become days by the local calendar, so those tests set a time zone for the length
 * of a scope. The later tests take day numbers to text and back, including the ends of the
 * supported years, and the last one reads the time from a clock set by hand.
 */
#include "velmora/db/foundation/days.hpp"

#include <gtest/gtest.h>

#include "velmora/testing/temp_dir.hpp"

namespace velmora::db {
namespace {

using velmora::testing::ScopedTimeZone;

TEST(DaysTest, DayOfFollowsTheLocalZone) {
    {
        ScopedTimeZone utc("UTC");
        EXPECT_EQ(day_of(0), 0);
        EXPECT_EQ(day_of(86399), 0);
        EXPECT_EQ(day_of(86400), 1);
        // The second before the epoch belongs to the day before. Division that rounds toward zero
        // would give 0 here.
        EXPECT_EQ(day_of(-1), -1);
    }
    {
        ScopedTimeZone east("Europe/Paris");  // UTC+1 in January 1970
        EXPECT_EQ(day_of(0), 0);
        // In local time this is 86399 + 3600 = 89999 seconds, which is past 86400 and so on day 1.
        EXPECT_EQ(day_of(86399), 1);
    }
    {
        ScopedTimeZone west("America/New_York");
        // New York was five hours behind UTC, so second 0 falls at 19:00 on the last day of 1969.
        EXPECT_EQ(day_of(0), -1);
    }
}

TEST(DaysTest, DaylightSavingDaysCountOnce) {
    ScopedTimeZone berlin("Europe/Berlin");
    // 2024-03-31: clocks go forward at 02:00 (a 23-hour day); 2024-10-27: back (25 hours).
    const std::int64_t march_31 = day_number(std::chrono::year{2024} / 3 / 31);
    const std::int64_t march_start = 1711839600;  // 2024-03-31 00:00 +01:00
    const std::int64_t march_end = 1711922400;    // 2024-04-01 00:00 +02:00 (23 h later)
    // Half-hour steps visit the whole 23-hour day, including both sides of the clock change. The
    // two checks after the loop pin the seconds just outside it.
    for (std::int64_t t = march_start; t < march_end; t += 1800) {
        ASSERT_EQ(day_of(t), march_31) << t;
    }
    EXPECT_EQ(day_of(march_end), march_31 + 1);
    EXPECT_EQ(day_of(march_start - 1), march_31 - 1);
    const std::int64_t october_27 = day_number(std::chrono::year{2024} / 10 / 27);
    const std::int64_t october_start = 1729980000;  // 2024-10-27 00:00 +02:00
    // The day lasts 90000 seconds, so its last hour lies more than 86400 seconds after its start
    // and must still count as the same day.
    const std::int64_t october_end = october_start + 25 * 3600;
    EXPECT_EQ(day_of(october_start), october_27);
    EXPECT_EQ(day_of(october_end - 1), october_27);
    EXPECT_EQ(day_of(october_end), october_27 + 1);
}

TEST(DaysTest, FarEndsOfTheCalendar) {
    EXPECT_EQ(day_of(INT64_MAX), INT64_MAX / 86400);
    // The expected value is the plain quotient, which C++ rounds toward zero; this differs from
    // the rounding down seen for -1 above.
    EXPECT_EQ(day_of(INT64_MIN), INT64_MIN / 86400);
}

TEST(DaysTest, DayText) {
    EXPECT_EQ(day_text(0), "1970-01-01");
    EXPECT_EQ(day_text(-1), "1969-12-31");
    EXPECT_EQ(day_text(day_number(std::chrono::year{2024} / 2 / 29)), "2024-02-29");
    // Years are padded to four digits. Above 9999 a plus sign is put in front, and a negative year
    // keeps its minus sign before the padding.
    EXPECT_EQ(day_text(day_number(std::chrono::year{99} / 1 / 1)), "0099-01-01");
    EXPECT_EQ(day_text(day_number(std::chrono::year{12345} / 6 / 7)), "+12345-06-07");
    EXPECT_EQ(day_text(day_number(std::chrono::year{-5} / 6 / 7)), "-0005-06-07");
    // Days beyond the calendar's years are its first and last day.
    EXPECT_EQ(day_text(INT64_MAX / 86400), "+32767-12-31");
    EXPECT_EQ(day_text(INT64_MIN / 86400), "-32767-01-01");
}

TEST(DaysTest, ParseDay) {
    EXPECT_EQ(parse_day("1970-01-01").value(), 0);
    EXPECT_EQ(parse_day("1969-12-31").value(), -1);
    EXPECT_EQ(parse_day("2024-3-5").value(), parse_day("2024-03-05").value());
    // A two-digit year is taken literally: 99 is the year 99, not 1999.
    EXPECT_EQ(parse_day("99-01-01").value(), day_number(std::chrono::year{99} / 1 / 1));
    // Blanks, here a space, a tab and a no-break space, may stand before each number. After a
    // number they are refused, as two entries of the list below show.
    EXPECT_EQ(parse_day(" 2024-\t03-\u00a005").value(), parse_day("2024-03-05").value());
    EXPECT_EQ(parse_day("+2024-03-05").value(), parse_day("2024-03-05").value());
    // The first minus is the sign of the year, and only the later ones separate the parts.
    EXPECT_EQ(parse_day("-1-01-01").value(), day_number(std::chrono::year{-1} / 1 / 1));
    // Among these are days their month does not have, such as 29 February 2023, a five-digit year
    // without a sign, a three-digit month, a missing part and a doubled sign.
    for (const char* bad :
         {"2023-02-29", "2024-13-01", "2024-02-30", "2024/02/01", "", "2024-02-01 ", "2024 -02-01",
          "12345-01-01", "2024-001-01", "2024-02-00", "x2024-02-01", "2024-02", "+-2024-01-01"}) {
        auto r = parse_day(bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error(), DbError::invalid("That is not a date.")) << bad;
    }
    // The calendar's years reach from -32767 to 32767.
    EXPECT_EQ(parse_day("+32767-12-31").value(), day_number(std::chrono::year{32767} / 12 / 31));
    EXPECT_EQ(parse_day("-32767-01-01").value(), day_number(std::chrono::year{-32767} / 1 / 1));
    for (const char* beyond : {"+32768-01-01", "-32768-12-31", "+100000-01-01"}) {
        EXPECT_FALSE(parse_day(beyond)) << beyond;
    }
    // day_text and parse_day are inverse for every year from 0 to 9999.
    for (std::int64_t d = day_number(std::chrono::year{0} / 1 / 1);
         d <= day_number(std::chrono::year{9999} / 12 / 31); d += 97) {
        // Stepping by 97 days keeps the loop short while still landing on varied months and days
        // of the month.
        ASSERT_EQ(parse_day(day_text(d)).value(), d) << day_text(d);
    }
    // The range holds 3652425 days, and steps of 97 from its first day do not land on its last, so
    // that day is checked separately.
    EXPECT_EQ(parse_day(day_text(day_number(std::chrono::year{9999} / 12 / 31))).value(),
              day_number(std::chrono::year{9999} / 12 / 31));
}

TEST(DaysTest, NowFromAnInjectedClock) {
    core::ManualClock clock;
    clock.set_now_secs(1'234'567);
    EXPECT_EQ(now_secs(clock), 1'234'567);
}

}  // namespace
}  // namespace velmora::db
