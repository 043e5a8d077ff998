/*
 * Checks the conversion between Unix time and RFC 3339 text in both directions. Writing is tried
 * from a clock instant, where the fraction matters, and from whole seconds, where a year may not
 * fit. Reading is tried on accepted spellings and on near misses, and text written from seconds is
 * read back to close the loop.
 */
#include "velmora/core/time/rfc3339.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace velmora::core {
namespace {

// The fraction takes three, six or nine digits, the shortest group that loses nothing: 120 ms
// gives ".120", 1 µs ".000001".
TEST(Rfc3339, WritesFractionsOnlyWhenThereAreAny) {
    using namespace std::chrono;
    const system_clock::time_point t{seconds(1'700'000'000)};
    EXPECT_EQ(rfc3339_text(t), "2023-11-14T22:13:20+00:00");
    EXPECT_EQ(rfc3339_text(t + milliseconds(120)), "2023-11-14T22:13:20.120+00:00");
    EXPECT_EQ(rfc3339_text(t + microseconds(1)), "2023-11-14T22:13:20.000001+00:00");
    EXPECT_EQ(rfc3339_text(t + nanoseconds(5)), "2023-11-14T22:13:20.000000005+00:00");
    // Before 1970 the second has to be rounded down, not toward zero: -1 ns is second -1 plus
    // 999,999,999 ns.
    EXPECT_EQ(rfc3339_text(system_clock::time_point{} - nanoseconds(1)),
              "1969-12-31T23:59:59.999999999+00:00");
}

TEST(Rfc3339, WritesUnixSecondsOfFourDigitYearsOnly) {
    // The two large values are the first second of year 0000 and the last of 9999; one step beyond
    // either gives none, as do the integer limits.
    const std::pair<std::int64_t, std::optional<std::string>> cases[] = {
        {0, "1970-01-01T00:00:00+00:00"},
        {1'772'344'805, "2026-03-01T06:00:05+00:00"},
        {-1, "1969-12-31T23:59:59+00:00"},
        {-62'167'219'200, "0000-01-01T00:00:00+00:00"},
        {253'402'300'799, "9999-12-31T23:59:59+00:00"},
        {-62'167'219'201, std::nullopt},
        {253'402'300'800, std::nullopt},
        {INT64_MAX, std::nullopt},
        {INT64_MIN, std::nullopt},
    };
    for (const auto& [secs, text] : cases) {
        EXPECT_EQ(rfc3339_text(secs), text) << secs;
        if (text) {
            EXPECT_EQ(parse_rfc3339(*text), secs) << *text;
        }
    }
}

// The offset is subtracted, so 08:00:05+02:00 is 06:00:05 UTC, and a fraction of any length is
// dropped. A missing offset is refused, not taken as UTC.
TEST(Rfc3339, Reads) {
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"2026-03-01T06:00:05+00:00", 1'772'344'805},
        {"2026-03-01t06:00:05Z", 1'772'344'805},
        {"2026-03-01 08:00:05+02:00", 1'772'344'805},
        {"2026-03-01T01:00:05.123-05:00", 1'772'344'805},
        {"2024-05-01T10:00:00-07:00", 1'714'582'800},
        {"2024-05-01t17:00:00z", 1'714'582'800},
        {"2024-05-01T19:30:00.123456+02:30", 1'714'582'800},
        {"2024-05-01T17:00:00.1234567890123Z", 1'714'582'800},
        {"1970-01-01T00:00:00Z", 0},
        {"2016-12-31T23:59:60Z", 1'483'228'799},  // a leap second: the last of its minute
        {"2024-02-29T00:00:00+23:59", 1'709'078'460},
        {"2026-03-01T06:00:05", std::nullopt},
        {"2026-02-30T06:00:05Z", std::nullopt},
        {"2023-02-29T06:00:05Z", std::nullopt},
        {"2026-03-01T24:00:05Z", std::nullopt},
        {"2026-03-01T06:60:05Z", std::nullopt},
        {"2026-03-01T06:00:61Z", std::nullopt},
        {"2026-13-01T06:00:05Z", std::nullopt},
        {"2026-03-01T06:00:05+0000", std::nullopt},
        {"2026-03-01T06:00:05+24:00", std::nullopt},
        {"2026-03-01T06:00:05+23:60", std::nullopt},
        {"2026-03-01T06:00:05.Z", std::nullopt},
        {"2026-03-01T06:00:05.", std::nullopt},
        {"2026-03-01T06:00:05Zjunk", std::nullopt},
        {"2026-03-01T06:00:05Z ", std::nullopt},
        {" 2026-03-01T06:00:05Z", std::nullopt},
        {"2026-3-01T06:00:05Z", std::nullopt},
        {"2026-03-01X06:00:05Z", std::nullopt},
        {"+2026-03-01T06:00:05Z", std::nullopt},
        {"2024-05-01", std::nullopt},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(parse_rfc3339(text), expected) << text;
    }
}

}  // namespace
}  // namespace velmora::core
