/*
 * Checks that rank states, popularities and difficulties survive the trip to JSON and back, and
 * that unreadable JSON comes back as an error value. Each value is turned into nlohmann JSON,
 * compared as dumped text, then read again and compared with the start value. The round trip
 * therefore leans on the equality operator, which has its own test for rank states. No database is
 * opened here.
 */
#include "velmora/db/keywords/rank_state.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace velmora::db {
namespace {

TEST(RankState, EqualityComparesOnlyTheNumbersOfItsKind) {
    EXPECT_EQ(RankState::ranked(3, 100), RankState::ranked(3, 100));
    EXPECT_NE(RankState::ranked(3, 100), RankState::ranked(3, 101));
    EXPECT_NE(RankState::ranked(3, 100), RankState::not_in_results(100));
    EXPECT_EQ(RankState::failed(std::nullopt), RankState::failed(std::nullopt));
    EXPECT_NE(RankState::failed(4), RankState::failed(std::nullopt));
    EXPECT_NE(RankState::failed(4), RankState::failed(5));
    EXPECT_NE(RankState::never_checked(), RankState::failed(std::nullopt));
    // Leftover numbers of another kind do not matter.
    RankState a = RankState::not_in_results(50);
    // The state stays not_in_results with total 50, so the stray rank 9 must not count in the
    // comparison.
    a.rank = 9;
    EXPECT_EQ(a, RankState::not_in_results(50));
}

TEST(RankState, JsonFormsRoundTrip) {
    struct Case {
        RankState state;
        const char* json;
    };
    const Case cases[] = {
        {RankState::ranked(3, 120), R"({"rank":3,"state":"ranked","total":120})"},
        {RankState::not_in_results(120), R"({"state":"not_in_results","total":120})"},
        {RankState::failed(7), R"({"last":7,"state":"failed"})"},
        {RankState::failed(std::nullopt), R"({"last":null,"state":"failed"})"},
        {RankState::never_checked(), R"({"state":"never_checked"})"},
    };
    // The dump lists object keys alphabetically, because nlohmann's default object is a sorted
    // map. The expected texts must follow that order, which is why "rank" comes before "state".
    for (const auto& c : cases) {
        const nlohmann::json j = c.state;
        EXPECT_EQ(j.dump(), c.json);
        EXPECT_EQ(rank_state_from_json(j).value(), c.state) << c.json;
    }
}

TEST(RankState, UnreadableFormsAnswerJsonErrorsInsteadOfThrowing) {
    struct Case {
        const char* json;
        const char* message;
    };
    const Case cases[] = {
        {R"({"state":"lost"})", "unknown rank state \"lost\""},
        {R"({"state":"ranked","rank":3})", "key 'total' not found"},
        {R"({"rank":3})", "key 'state' not found"},
        {R"([1,2])", ""},
        {R"({"state":7})", "type must be string, but is number"},
    };
    for (const auto& c : cases) {
        const auto r = rank_state_from_json(nlohmann::json::parse(c.json));
        ASSERT_FALSE(r) << c.json;
        EXPECT_EQ(r.error().kind, DbErrorKind::json) << c.json;
        EXPECT_EQ(r.error().message.find("[json.exception"), std::string::npos) << c.json;
        // An empty expected message, as for the array [1,2], skips the exact comparison. The error
        // kind and the missing library prefix are still checked for that case.
        if (*c.message != 0) {
            EXPECT_EQ(r.error().message, c.message) << c.json;
        }
    }
    EXPECT_EQ(popularity_from_json(nlohmann::json::parse(R"({"state":"hot"})")).error().message,
              "unknown popularity state \"hot\"");
    // A known popularity needs its value, so the state alone is not enough.
    EXPECT_EQ(popularity_from_json(nlohmann::json::parse(R"({"state":"known"})")).error().kind,
              DbErrorKind::json);
    // This difficulty lacks fromRatings, and a missing part is an error rather than a default.
    EXPECT_EQ(
        difficulty_from_json(nlohmann::json::parse(R"({"value":1,"fromNames":0.5})")).error().kind,
        DbErrorKind::json);
}

TEST(Popularity, JsonFormsRoundTrip) {
    const std::pair<Popularity, const char*> cases[] = {
        {Popularity::known(40), R"({"state":"known","value":40})"},
        {Popularity::none(), R"({"state":"none"})"},
        {Popularity::not_covered(), R"({"state":"not_covered"})"},
        {Popularity::waiting(), R"({"state":"waiting"})"},
    };
    for (const auto& [p, text] : cases) {
        const nlohmann::json j = p;
        EXPECT_EQ(j.dump(), text);
        EXPECT_EQ(popularity_from_json(j).value(), p);
    }
    // The initializer order is value, fromRatings, fromNames, unlike the dumped order. The two
    // fractions differ, so swapped fields would show up.
    const nlohmann::json d = Difficulty{55, 0.5, 0.25};
    EXPECT_EQ(d.dump(), R"({"fromNames":0.25,"fromRatings":0.5,"value":55})");
    EXPECT_EQ(difficulty_from_json(d).value(), (Difficulty{55, 0.5, 0.25}));
}

}  // namespace
}  // namespace velmora::db
