/*
 * Checks the map that remembers, per source, until when it is slowed and how many refusals in a
 * row it has given. mark_slowed_entry adds a refusal, slowed_state and slowed_wait_secs read the
 * result, and the text form has to bring back the same map.
 */
#include "velmora/engine/checks/slowed.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace velmora::engine {
namespace {

constexpr std::int64_t now = 1'700'000'000;

TEST(SlowedMap, RefusalsInARowWaitLonger) {
    struct Case {
        std::optional<std::int64_t> retry_after;
        std::int64_t want_wait;
        std::uint64_t want_strikes;
    };
    // One source refused again and again, as the map keeps it.
    SlowedMap map;
    // The wait is the larger of the step for the strike (900, 3600, then 14400 seconds) and
    // Retry-After. At strike 2, 120 is below 3600 and changes nothing; at strike 5, 20000 is above
    // 14400 and wins.
    const std::vector<Case> cases = {
        {std::nullopt, 900, 1},   {120, 3600, 2},    {std::nullopt, 14400, 3},
        {std::nullopt, 14400, 4}, {20000, 20000, 5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mark_slowed_entry(map, "apple_search", now, c.retry_after), now + c.want_wait);
        EXPECT_EQ(map.at("apple_search").strikes, c.want_strikes);
    }
    // A first refusal with a long Retry-After waits that long.
    SlowedMap fresh;
    EXPECT_EQ(mark_slowed_entry(fresh, "play", now, 7200), now + 7200);
    EXPECT_EQ(mark_slowed_entry(fresh, "play_search", now, 120), now + 900);
}

TEST(SlowedMap, HugeRetryAfterDoesNotOverflow) {
    SlowedMap map;
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(mark_slowed_entry(map, "play", now, max), max);
    EXPECT_TRUE(slowed_state(map, "play", now).slowed);
    EXPECT_EQ(slowed_wait_secs(max, now), 30);
}

TEST(SlowedMap, StateAndWait) {
    // Each entry holds the end of the wait, then the strikes. An ended wait keeps its entry, so
    // the strikes are not lost.
    SlowedMap map{{"apple_search", {now + 5, 1}}, {"play", {now, 2}}};
    EXPECT_TRUE(slowed_state(map, "apple_search", now).slowed);
    EXPECT_FALSE(slowed_state(map, "play", now).slowed);  // until == now is no longer slowed
    EXPECT_EQ(slowed_state(map, "play", now).until, now);
    EXPECT_FALSE(slowed_state(map, "apple_page", now).until.has_value());
    // The wait is held between 1 and 30 seconds: 5 stays 5, 600 becomes 30, and a time already
    // past gives 1.
    EXPECT_EQ(slowed_wait_secs(now + 5, now), 5);
    EXPECT_EQ(slowed_wait_secs(now - 100, now), 1);
    EXPECT_EQ(slowed_wait_secs(now + 600, now), 30);
    EXPECT_EQ(slowed_wait_secs(std::numeric_limits<std::int64_t>::min(), now), 1);
}

TEST(SlowedMap, StoredForm) {
    SlowedMap map{{"play", {5000, 2}}, {"apple_search", {-3, 0}}};
    const auto text = slowed_map_text(map);
    // Sources come out sorted by name, not in the order given above.
    EXPECT_EQ(text, R"({"apple_search":[-3,0],"play":[5000,2]})");
    EXPECT_EQ(parse_slowed_map(text), map);
    EXPECT_EQ(slowed_map_text({}), "{}");
    // Members that do not read are left out; the rest stays.
    EXPECT_EQ(parse_slowed_map(R"({"a":[1],"b":[1,-1],"c":"x","d":[7,1],"e":[1.5,1]})"),
              (SlowedMap{{"d", {7, 1}}}));
    EXPECT_TRUE(parse_slowed_map("not json").empty());
    EXPECT_TRUE(parse_slowed_map("[1,2]").empty());
}

}  // namespace
}  // namespace velmora::engine
