#include "velmora/db/keywords/rank_spread.hpp"

#include <gtest/gtest.h>

#include "keyword_store_fixture.hpp"
#include "velmora/db/keywords/queries.hpp"

namespace velmora::db {
namespace {

using core::Platform;

class RankSpreadTest : public testing_support::KeywordStoreTest {
  protected:
    std::int64_t track(std::int64_t product, std::string_view text, core::CountryCode country,
                       Platform platform = Platform::iphone) {
        const auto query = ensure_query(db(), text, country, platform).value();
        exec("INSERT INTO tracked (product_id,query_id,added_at) VALUES (?1,?2,0)", product, query);
        return query;
    }
    // A check today with a latest answer, and the app's rank in it when given.
    void checked(std::int64_t query, std::optional<std::int64_t> app, std::int64_t place) {
        check(query, today);
        latest(query, noon, 100);
        if (app)
            rank(query, *app, today, place);
    }
};

TEST_F(RankSpreadTest, CountsEachTrackedRowInOneBandOfTheNewestCheck) {
    const auto app = add_app("Mine");
    const auto product = add_product("Mine", app, "app", 2);
    checked(track(product, "one", "us"), app, 1);
    checked(track(product, "seven", "us"), app, 7);
    checked(track(product, "forty five", "us"), app, 45);
    // Ranked 3 yesterday, not in today's newest check.
    const auto dropped = track(product, "dropped", "us");
    check(dropped, today - 1);
    rank(dropped, app, today - 1, 3);
    checked(dropped, std::nullopt, 0);
    // One keyword in two countries: out in us, never checked in gb.
    checked(track(product, "both", "us"), std::nullopt, 0);
    track(product, "both", "gb");

    auto rows = read_rank_spread(db(), std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(rows) << db_error_text(rows.error());
    EXPECT_EQ(*rows, (std::vector<SpreadRow>{{product, 5, 2, 1, 1, 1, 2, 1}}));
    EXPECT_EQ(read_rank_spread(db(), product, core::CountryCode("gb"), std::nullopt).value(),
              (std::vector<SpreadRow>{{product, 1, 1, 0, 0, 0, 0, 1}}));
    EXPECT_TRUE(read_rank_spread(db(), product, std::nullopt, Platform::mac).value().empty());
}

TEST_F(RankSpreadTest, WhichProductsAreListed) {
    const auto play = add_app("Play", "play");
    const auto play_only = add_product("Play only", std::nullopt, "app", 1, play);
    const auto empty = add_product("Empty", std::nullopt, "app", 0);
    const auto idea = add_product("Idea", std::nullopt, "idea", 3);
    checked(track(play_only, "ranked elsewhere", "us"), std::nullopt, 0);
    checked(track(idea, "idea keyword", "us"), std::nullopt, 0);

    auto all = read_rank_spread(db(), std::nullopt, std::nullopt, std::nullopt).value();
    EXPECT_EQ(all, (std::vector<SpreadRow>{{empty, 0, 0, 0, 0, 0, 0, 0},
                                           {play_only, 1, 1, 0, 0, 0, 1, 0}}));
    EXPECT_EQ(read_rank_spread(db(), std::nullopt, core::CountryCode("us"), std::nullopt).value(),
              (std::vector<SpreadRow>{{play_only, 1, 1, 0, 0, 0, 1, 0}}));
    EXPECT_TRUE(read_rank_spread(db(), std::nullopt, core::CountryCode("gb"), std::nullopt)
                    .value()
                    .empty());
    EXPECT_TRUE(read_rank_spread(db(), idea, std::nullopt, std::nullopt).value().empty());
    EXPECT_TRUE(read_rank_spread(db(), 999, std::nullopt, std::nullopt).value().empty());
}

}  // namespace
}  // namespace velmora::db
