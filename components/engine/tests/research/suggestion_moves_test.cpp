/*
 * Feeds hand-made day lists to SuggestMoves and compares the sorted result. add_start takes one
 * start with its lists, oldest day first, and today's day number; sorted then gives the moves of
 * the starts added. Days are plain numbers counted back from T, so no database or clock is needed.
 */
#include "velmora/engine/research/suggestion_moves.hpp"

#include <gtest/gtest.h>

#include "velmora/db/foundation/days.hpp"

namespace velmora::engine {
namespace {

constexpr std::int64_t T = 20'000;

TEST(SuggestMoves, WhichListsAreCompared) {
    // Each list names its own day, so the move's texts tell which lists were compared.
    auto day = [](std::int64_t d) { return SuggestDay{d, {"d" + std::to_string(T - d)}}; };
    struct Case {
        std::vector<std::int64_t> days;
        std::vector<std::string> want;  // "kind text"
    };
    // With d1 newest, d8 is picked as the list seven days before it, not d10 or the nearer d6;
    // without one that old, d5 serves. A lone list, or lists from nine days back and more, give no
    // moves.
    const std::vector<Case> cases = {
        {{T - 10, T - 8, T - 6, T - 1}, {"entered d1", "left d8"}},
        {{T - 5, T - 1}, {"entered d1", "left d5"}},
        {{T - 3}, {}},
        {{T - 12, T - 9}, {}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        std::vector<SuggestDay> rows;
        for (auto d : c.days)
            rows.push_back(day(d));
        SuggestMoves moves;
        moves.add_start("s", rows, T);
        std::vector<std::string> got;
        for (const auto& m : moves.sorted())
            got.push_back(m.kind + " " + m.text);
        EXPECT_EQ(got, c.want) << c.days.size();
    }
}

TEST(SuggestMoves, PlacesKindsAndTheStartItself) {
    SuggestMoves moves;
    moves.add_start("photo",
                    {{T - 8, {"a", "b", "c", "d", "Photo", "e", "gone"}},
                     {T - 1, {" d ", "c", "a", "new", "photo", "b", "e"}}},
                    T);
    const auto day = db::day_text(T - 1);
    // Places count from 1 and the start itself holds one: Photo is fifth, so gone is seventh.
    const std::vector<SuggestMove> want = {
        {"photo", "new", "entered", std::nullopt, 4, day},
        {"photo", "d", "up", 4, 1, day},
        {"photo", "b", "down", 2, 6, day},
        {"photo", "gone", "left", 7, std::nullopt, day},
    };
    // c 3 -> 2 and e 6 -> 7 are not moves; a 1 -> 3 is down by two.
    auto got = moves.sorted();
    std::vector<SuggestMove> without_a;
    for (auto& m : got) {
        if (m.text != "a")
            without_a.push_back(m);
    }
    EXPECT_EQ(without_a, want);
    ASSERT_EQ(got.size(), 5u);
    // a comes ahead of b among the downs, though b fell four places and a two.
    EXPECT_EQ(got[2], (SuggestMove{"photo", "a", "down", 1, 3, day}));
}

TEST(SuggestMoves, OneEntryPerTextAndKindAcrossStarts) {
    SuggestMoves moves;
    moves.add_start("one", {{T - 8, {"x"}}, {T - 1, {"x", "Fresh"}}}, T);
    moves.add_start("two", {{T - 8, {"y"}}, {T - 2, {"fresh", "y"}}}, T);
    auto got = moves.sorted();
    // Fresh enters under both starts and is kept once, as spelled under the first. y 1 -> 2 is no
    // move.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].start, "one");
    EXPECT_EQ(got[0].text, "Fresh");
}

}  // namespace
}  // namespace velmora::engine
