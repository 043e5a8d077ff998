/*
 * Checks two steps of keyword discovery: add_candidate gathers texts in a map keyed by their
 * normalised form, and discover_row_before puts the resulting rows in order. The first test sends
 * all its texts through one map, so the order of the steps decides which spelling and which order
 * of reasons remain. The second compares each pair both ways round, because sorting needs a strict
 * order.
 */
#include "velmora/engine/research/discovery.hpp"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

namespace velmora::engine {
namespace {

TEST(DiscoverCandidates, OneRowPerNormalisedTextWithEachReasonOnce) {
    // These are normalised forms; "Sleep" and "White\tNoise" below match them only after
    // normalisation.
    const std::unordered_set<std::string> tracked{"sleep", "white noise"};
    DiscoverCandidates candidates;
    struct Step {
        std::string text;
        std::string_view reason;
    };
    // Nine steps leave three candidates: "rain sounds", the sixty y's and "app". The length limit
    // lies between 60, which is kept, and 61, which is dropped.
    const Step steps[] = {
        {"  Rain Sounds ", reason::rivals},
        {"rain\u00A0 SOUNDS", reason::text},   // the same keyword in another spelling
        {"rain sounds", reason::rivals},       // a reason given twice counts once
        {"Sleep", reason::store},              // tracked
        {"White\tNoise", reason::yours},       // tracked, in another spelling
        {"   ", reason::store},                // empty once normalised
        {std::string(61, 'x'), reason::text},  // too long
        {std::string(60, 'y'), reason::text},
        {"\uFF21pp", reason::yours},  // a full-width letter normalises to "app"
    };
    for (const auto& step : steps)
        add_candidate(candidates, tracked, 3, step.text, step.reason);

    ASSERT_EQ(candidates.size(), 3u);
    const auto& rain = candidates.at("rain sounds");
    EXPECT_EQ(rain.text, "Rain Sounds") << "the first spelling, trimmed";
    EXPECT_EQ(rain.why, (std::vector<std::string>{"rivals", "text"}));
    // The 3 passed to add_candidate sets the number of places, each empty at first. This text was
    // added three times and still has three, so merging does not extend the list.
    EXPECT_EQ(rain.places, (std::vector<std::optional<std::int64_t>>(3, std::nullopt)));
    EXPECT_FALSE(rain.query_id);
    EXPECT_TRUE(candidates.contains(std::string(60, 'y')));
    // Only the key is folded to "app"; the text to show keeps its full-width letter.
    EXPECT_EQ(candidates.at("app").text, "\uFF21pp");
    // The map is in byte order of the normalised texts.
    EXPECT_EQ(candidates.begin()->first, "app");
}

DiscoverRow make_row(std::string text, db::Popularity popularity, std::size_t reasons,
                     std::optional<std::int64_t> difficulty) {
    DiscoverRow row;
    row.text = std::move(text);
    row.popularity = popularity;
    // The same reason is repeated because the order looks only at how many there are.
    row.why.assign(reasons, "yours");
    row.difficulty = difficulty;
    return row;
}

TEST(DiscoverOrder, PopularityThenReasonsThenDifficultyThenBytes) {
    using P = db::Popularity;
    struct Case {
        DiscoverRow first;
        DiscoverRow second;
        const char* why;
    };
    // In the cases up to "lower difficulty", the second row is better or equal on each later
    // criterion, so only the named one can decide. In the first, popularity 5 beats 4 although the
    // other row has more reasons, a lower difficulty and an earlier text.
    const Case cases[] = {
        {make_row("b", P::known(5), 1, 90), make_row("a", P::known(4), 4, 1), "popularity"},
        {make_row("b", P::known(1), 1, 90), make_row("a", P::waiting(), 4, 1),
         "an unknown popularity counts as 0"},
        {make_row("b", P::none(), 2, 90), make_row("a", P::not_covered(), 1, 1), "reasons"},
        {make_row("b", P::known(0), 2, 90), make_row("a", P::waiting(), 1, 1),
         "a known 0 ties with an unknown one"},
        {make_row("b", P::none(), 1, 100), make_row("a", P::none(), 1, std::nullopt),
         "no difficulty after every number"},
        {make_row("b", P::none(), 1, 7), make_row("a", P::none(), 1, 8), "lower difficulty"},
        {make_row("Zoo", P::none(), 1, std::nullopt), make_row("apple", P::none(), 1, std::nullopt),
         "upper case before lower case"},
        {make_row("app", P::none(), 1, 3), make_row("apple", P::none(), 1, 3), "a prefix first"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(discover_row_before(c.first, c.second)) << c.why;
        EXPECT_FALSE(discover_row_before(c.second, c.first)) << c.why;
    }
    const auto row = make_row("same", P::known(3), 2, 4);
    // A row must not come before itself; std::sort has undefined behaviour with a comparison that
    // breaks this.
    EXPECT_FALSE(discover_row_before(row, row));
}

}  // namespace
}  // namespace velmora::engine
