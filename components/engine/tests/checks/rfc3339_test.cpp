/*
 * Checks that parse_rfc3339 turns a date-time with an offset into Unix seconds and gives nullopt
 * for text that strays from that form.
 */
#include "velmora/engine/checks/rfc3339.hpp"

#include <gtest/gtest.h>

namespace velmora::engine {
namespace {

TEST(Rfc3339, ReadsDateTimesWithOffsets) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> want;
    };
    // An offset is taken off to reach UTC: 00:13:20+02:00 on the 15th is 22:13:20Z on the 14th. A
    // fraction leaves the whole seconds as they are, but a dot without digits is refused.
    const std::vector<Case> cases = {
        {"1970-01-01T00:00:00Z", 0},
        {"2023-11-14T22:13:20Z", 1'700'000'000},
        {"2023-11-14T22:13:20.123456Z", 1'700'000'000},
        {"2023-11-15T00:13:20+02:00", 1'700'000'000},
        {"2023-11-14T20:13:20-02:00", 1'700'000'000},
        {"2024-02-29T00:00:00Z", 1'709'164'800},
        {"2023-02-29T00:00:00Z", std::nullopt},
        {"2023-11-14 22:13:20Z", std::nullopt},
        {"2023-11-14T22:13:20", std::nullopt},
        {"2023-11-14T22:13:20Zx", std::nullopt},
        {"2023-13-14T22:13:20Z", std::nullopt},
        {"2023-11-14T22:13:20.Z", std::nullopt},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_rfc3339(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace velmora::engine
