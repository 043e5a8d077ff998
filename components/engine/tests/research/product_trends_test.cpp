/*
 * Stores suggestion lists on chosen past days and checks the moves that suggestion_trends reads
 * back for one product. The moves come from the product's tracked keyword and from the name of its
 * app. The clock has to stand at kStart again before the read, as the expected day is reckoned
 * from it.
 */
#include <gtest/gtest.h>

#include "checks/support/check_engine.hpp"
#include "velmora/db/results/suggestions.hpp"
#include "velmora/engine/research/suggestion_trends.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::engine {
namespace {

using List = std::vector<std::string>;

class ProductTrends : public testing::CheckEngineTest {
  protected:
    // Lists are placed whole days of 24 hours apart, so days are counted in UTC.
    velmora::testing::ScopedTimeZone utc{"UTC"};

    void stored(const std::string& start, std::int64_t days_ago, List list) {
        // The list is dated by the clock, so the clock goes back for the write.
        clock.set_now_secs(kStart - days_ago * 86'400);
        ASSERT_TRUE(db::store_suggestions(*db, "us", start, list));
        clock.set_now_secs(kStart);
    }
};

TEST_F(ProductTrends, TailStartsThenBrandNamesWithTheirMoves) {
    app(5, "555", "Trailmap");
    product(1, "app", "Mine", 5, {"us"});
    track(1, 10, "photo", "us");
    stored("photo", 8, {"a", "b", "c", "x"});
    stored("photo", 1, {"a", "x", "b", "c"});  // x 4 -> 2 is up; b 2 -> 3 and c 3 -> 4 are not
    stored("trailmap", 8, {"trailmap old"});
    stored("trailmap", 1, {"trailmap new"});
    auto got = suggestion_trends(*engine, 1, "us");
    ASSERT_TRUE(got) << api_error_text(got.error());
    const auto day = db::day_text(db::day_of(kStart) - 1);
    // photo holds the same four texts on both days, so it gives no entered or left; trailmap swaps
    // its one text and gives both.
    EXPECT_EQ(got->moves, (std::vector<SuggestMove>{
                              {"trailmap", "trailmap new", "entered", std::nullopt, 1, day},
                              {"photo", "x", "up", 4, 2, day},
                              {"trailmap", "trailmap old", "left", 1, std::nullopt, day},
                          }));
    auto missing = suggestion_trends(*engine, 99, "us");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, api_code::not_found);
}

}  // namespace
}  // namespace velmora::engine
