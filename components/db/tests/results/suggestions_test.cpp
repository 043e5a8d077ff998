/*
 * Checks how suggestion lists are written as JSON text, stored and read back for a country and a
 * start. A store replaces the newest list and the list of the current day, so the history has one
 * row a day. The readers return the newest list at any age, only while it is fresh, or the most
 * recent lists of a country.
 */
#include "velmora/db/results/suggestions.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "results/stored_lists.hpp"
#include "results_fixture.hpp"
#include "velmora/db/results/play_lists.hpp"

namespace velmora::db {
namespace {

using testing::ResultsDb;
using List = std::vector<std::string>;

TEST(Suggestions, ListTextEscapesOnlyWhatJsonNeedsAndReadsBack) {
    struct Case {
        List list;
        const char* text;
    };
    const Case cases[] = {
        {{}, "[]"},
        {{"fit", "fitness app"}, R"(["fit","fitness app"])"},
        {{"say \"hi\"\t\x01"}, R"(["say \"hi\"\t\u0001"])"},
        {{"a/b\\c", "caf\xc3\xa9 \n\r\b\f"}, R"(["a/b\\c","café \n\r\b\f"])"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json_string_list(c.list), c.text);
        EXPECT_EQ(parse_string_list(c.text).value(), c.list);
    }
}

TEST(Suggestions, KeepsTheNewestListAndOneListADay) {
    ResultsDb t;
    const auto day = t.today();
    ASSERT_TRUE(store_suggestions(*t, "us", "fi", List{"fit"}));
    t.clock.advance(std::chrono::seconds(60));
    ASSERT_TRUE(store_suggestions(*t, "us", "fi", List{"fitness", "fitbit"}));
    EXPECT_EQ(t.one<std::int64_t>("SELECT count(*) FROM suggest_days"), 1);
    t.clock.advance(std::chrono::hours(24));
    // An empty list is an answer in its own right: it is stored as "[]" and replaces the newest
    // one. A start never stored for the country gives nullopt instead.
    ASSERT_TRUE(store_suggestions(*t, "us", "fi", List{}));

    EXPECT_EQ((t.all<std::int64_t, std::string>("SELECT day,list FROM suggest_days ORDER BY day")),
              (std::vector<std::tuple<std::int64_t, std::string>>{{day, R"(["fitness","fitbit"])"},
                                                                  {day + 1, "[]"}}));
    auto stored = stored_suggestions(*t, "us", "fi").value();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->first, t.clock.now_secs());
    EXPECT_EQ(stored->second, List{});
    EXPECT_EQ(stored_suggestions(*t, "gb", "fi").value(), std::nullopt);
}

TEST(Suggestions, FreshMeansStoredLessThanTheMaximumAgeAgo) {
    ResultsDb t;
    ASSERT_TRUE(store_suggestions(*t, "us", "fi", List{"fit"}));
    // The limit is strict: at 86399 seconds the list is fresh, at 86400 it is not.
    t.clock.advance(std::chrono::seconds(86399));
    EXPECT_EQ(fresh_suggestions(*t, "us", "fi", 86400).value(), List{"fit"});
    t.clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(fresh_suggestions(*t, "us", "fi", 86400).value(), std::nullopt);
    EXPECT_EQ(fresh_suggestions(*t, "us", "fi", 604800).value(), List{"fit"});
    // This maximum does not fit a signed 64-bit number; turned into a negative age, it would make
    // the list look stale.
    EXPECT_EQ(fresh_suggestions(*t, "us", "fi", UINT64_MAX).value(), List{"fit"});
}

TEST(Suggestions, RecentListsAreTheNewest400AndAnUnreadableOneFailsTheCall) {
    ResultsDb t;
    // The lists are stored one second apart, which gives them a clear order. Of the 402, s0 and s1
    // are the oldest and drop out.
    for (int i = 0; i < 402; ++i) {
        ASSERT_TRUE(store_suggestions(*t, "us", fmt::format("s{}", i), List{"x"}));
        t.clock.advance(std::chrono::seconds(1));
    }
    auto recent = recent_suggestions(*t, "us").value();
    ASSERT_EQ(recent.size(), 400u);
    EXPECT_EQ(recent.front().first, "s401");
    EXPECT_EQ(recent.back().first, "s2");
    EXPECT_EQ(recent.front().second, List{"x"});

    // s100 is among the newest 400, so its number in place of a string is met by both readers.
    t.exec("UPDATE suggestions SET list='[1]' WHERE start='s100'");
    EXPECT_EQ(recent_suggestions(*t, "us").error().kind, DbErrorKind::json);
    EXPECT_EQ(stored_suggestions(*t, "us", "s100").error().kind, DbErrorKind::json);
}

}  // namespace
}  // namespace velmora::db
