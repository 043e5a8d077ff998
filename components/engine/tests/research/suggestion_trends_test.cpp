/*
 * Places lists on past days in the engine's own database and checks what trends_of_starts makes of
 * them: recent moves, the list from about a year ago, and the day from which the season comparison
 * starts. SetUp fixes the present moment once and store returns the clock to it, so the days in
 * the checks are offsets from one today.
 */
#include "velmora/engine/research/suggestion_trends.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../host/support/engine_fixture.hpp"
#include "velmora/db/foundation/days.hpp"
#include "velmora/db/results/suggestions.hpp"
#include "velmora/engine/host/engine.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::engine {
namespace {

class SuggestionTrends : public testing::EngineFixture {
  protected:
    // Days are counted in UTC here: the stored lists are placed whole days of 24 hours apart.
    velmora::testing::ScopedTimeZone utc{"UTC"};

    void SetUp() override {
        engine = open_ok();
        ASSERT_TRUE(engine);
        // Taken before the first store call moves the clock.
        start_time = clock.now();
        today = db::day_of(db::now_secs(engine->db->clock()));
    }

    // Stores a list as if the store had answered `ago` days before today.
    void store(core::CountryCode country, std::string_view start, std::int64_t ago,
               std::vector<std::string> list) {
        clock.set_now(start_time - std::chrono::hours(24 * ago));
        ASSERT_TRUE(db::store_suggestions(*engine->db, country, start, list));
        clock.set_now(start_time);
    }

    std::shared_ptr<Engine> engine;
    std::chrono::system_clock::time_point start_time;
    std::int64_t today = 0;
};

TEST_F(SuggestionTrends, NoRowsAtAll) {
    auto got = trends_of_starts(*engine, "us", {"photo"});
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->moves.empty());
    EXPECT_TRUE(got->year_ago.empty());
    EXPECT_EQ(got->from, db::day_text(today - 7));
    // With no rows the count starts today, so a year-ago list is 364 days off.
    EXPECT_EQ(got->season_from, db::day_text(today + 364));
}

TEST_F(SuggestionTrends, SeasonStartsFromTheCountrysFirstRow) {
    store("us", "other start", 400, {"x"});  // too old for a year-ago list, still the first day
    store("us", "photo", 8, {"a"});
    store("us", "photo", 1, {"b"});
    store("de", "photo", 500, {"x"});
    auto got = trends_of_starts(*engine, "us", {"photo"});
    ASSERT_TRUE(got);
    // The first us row, 400 days ago, plus 364 gives 36 days ago; the older de row does not count.
    EXPECT_EQ(got->season_from, db::day_text(today - 400 + 364));
    ASSERT_EQ(got->moves.size(), 2u);
    EXPECT_EQ(got->moves[0],
              (SuggestMove{"photo", "b", "entered", std::nullopt, 1, db::day_text(today - 1)}));
    EXPECT_EQ(got->moves[1].kind, "left");
    EXPECT_EQ(suggest_trends_json(*got).dump().substr(0, 9), R"({"from":")");
}

TEST_F(SuggestionTrends, NearestYearAgoRowWithTheCurrentList) {
    // Around the 364-day mark, 363 is one day off and 366 two, so near wins.
    store("us", "photo", 366, {"far"});
    store("us", "photo", 363, {"near"});
    store("us", "photo", 2, {"now"});
    store("us", "maps", 360, {"too new"});
    auto got = trends_of_starts(*engine, "us", {"photo", "maps"});
    ASSERT_TRUE(got);
    ASSERT_EQ(got->year_ago.size(), 1u);
    EXPECT_EQ(got->year_ago[0].start, "photo");
    EXPECT_EQ(got->year_ago[0].day, db::day_text(today - 363));
    EXPECT_EQ(got->year_ago[0].list, std::vector<std::string>{"near"});
    EXPECT_EQ(got->year_ago[0].now, std::vector<std::string>{"now"});
    // No season start is given where a year-ago list was found.
    EXPECT_EQ(got->season_from, std::nullopt);
    EXPECT_EQ(suggest_trends_json(*got)["seasonFrom"], nullptr);
}

}  // namespace
}  // namespace velmora::engine
