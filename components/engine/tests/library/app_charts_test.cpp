#include "velmora/engine/library/app_charts.hpp"

#include <gtest/gtest.h>

#include "../host/support/engine_fixture.hpp"
#include "velmora/db/foundation/days.hpp"
#include "velmora/db/library/page_snapshots.hpp"
#include "velmora/db/library/product_edits.hpp"
#include "velmora/db/results/chart_writes.hpp"
#include "velmora/engine/host/engine.hpp"

namespace velmora::engine {
namespace {

core::AppInfo app_info(std::string key, std::string name) {
    core::AppInfo info;
    info.store = core::Store::ios;
    info.key = std::move(key);
    info.name = std::move(name);
    info.developer = "Dev";
    return info;
}

class AppChartsTest : public testing::EngineFixture {
  protected:
    void SetUp() override {
        engine = open_ok();
        ASSERT_TRUE(engine);
        mine = app_info("111", "Mine");
        mine.categories = {{"123", "Other"}, {"6014", "Games"}, {"7001", "Action"}};
        auto saved = db::save_page(*engine->db, "us", mine, std::nullopt, now());
        ASSERT_TRUE(saved) << saved.error().message;
        app = saved->app_id;
        db::NewProduct np{.ios = app, .kind = "app", .name = "Mine", .countries = {"us"}};
        ASSERT_TRUE(db::add_product(*engine->db, np));
    }

    std::int64_t now() const { return db::now_secs(engine->db->clock()); }

    void chart(core::CountryCode country, std::string_view kind, std::vector<core::AppInfo> apps) {
        std::vector<db::ChartRead> entries;
        for (auto& a : apps)
            entries.push_back({a, 10});
        ASSERT_TRUE(
            db::store_chart(*engine->db, country, *core::parse_chart_kind(kind), "6014", entries));
    }

    std::shared_ptr<Engine> engine;
    core::AppInfo mine;
    std::int64_t app = 0;
};

TEST_F(AppChartsTest, NoPageOrNoChartCategoryAnswersNothing) {
    auto none = app_charts(*engine, app, {}, "de", std::nullopt, 30);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());
    mine.categories = {{"123", "Other"}, {"60140", "Long"}};
    ASSERT_TRUE(db::save_page(*engine->db, "gb", mine, std::nullopt, now()));
    auto no_category = app_charts(*engine, app, {}, "gb", std::nullopt, 30);
    ASSERT_TRUE(no_category);
    EXPECT_FALSE(no_category->has_value());
}

TEST_F(AppChartsTest, CategoryChoice) {
    struct Case {
        std::optional<std::string> asked;
        std::string want;
    };
    const std::vector<Case> cases = {
        {std::nullopt, "6014"}, {"7001", "7001"}, {"9999", "6014"}, {"123", "123"}};
    for (const auto& c : cases) {
        auto got = app_charts(*engine, app, {}, "us", c.asked, 30);
        ASSERT_TRUE(got && got->has_value());
        EXPECT_EQ((*got)->category, c.want);
    }
}

TEST_F(AppChartsTest, LinesCountriesAndTheChartAround) {
    const auto other = app_info("222", "Other");
    chart("fr", "free", {other, mine});
    chart("us", "free", {other});
    auto got = app_charts(*engine, app, {"de", "us", "fr"}, "us", std::nullopt, 30);
    ASSERT_TRUE(got && got->has_value()) << (got ? "" : got.error().message);
    const auto& charts = **got;
    std::vector<std::string> order;
    for (const auto& row : charts.countries)
        order.push_back(row.country);
    EXPECT_EQ(order, (std::vector<std::string>{"fr", "us", "de"}));
    EXPECT_EQ(charts.countries[0].free, 2);
    // The chart was not checked on the window's first day, so there is no change.
    EXPECT_EQ(charts.countries[0].free_change, std::nullopt);
    auto one_day = app_charts(*engine, app, {"fr"}, "us", std::nullopt, 1);
    ASSERT_TRUE(one_day && one_day->has_value());
    EXPECT_EQ((*one_day)->countries.at(0).free_change, 0);
    EXPECT_TRUE(charts.countries[0].checked);
    EXPECT_TRUE(charts.countries[1].checked);
    EXPECT_FALSE(charts.countries[2].checked);

    const auto today = db::day_of(now());
    EXPECT_EQ(charts.from, db::day_text(today - 29));
    ASSERT_EQ(charts.lines.size(), 3u);
    EXPECT_EQ(charts.lines[0].kind, "free");
    ASSERT_EQ(charts.lines[0].points.size(), 30u);
    EXPECT_EQ(charts.lines[0].points.back(), 0);              // checked, not in it
    EXPECT_EQ(charts.lines[0].points.front(), std::nullopt);  // not checked
    EXPECT_TRUE(charts.lines[0].checked);
    EXPECT_EQ(charts.lines[0].now, std::nullopt);
    EXPECT_FALSE(charts.lines[2].checked);
    EXPECT_FALSE(charts.paid_app);
    ASSERT_EQ(charts.around.size(), 1u);
    EXPECT_EQ(charts.around[0].app.name, "Other");
    EXPECT_EQ(charts.categories.size(), 3u);
}

TEST_F(AppChartsTest, DaysAreBounded) {
    struct Case {
        std::int64_t days;
        std::size_t points;
        std::int64_t from_offset;  // first day minus today
    };
    const std::vector<Case> cases = {
        {1, 1, 0}, {0, 0, 1}, {-5, 0, 6}, {3'660, 3'660, -3'659}, {1'000'000, 3'660, -3'659},
    };
    const auto today = db::day_of(now());
    for (const auto& c : cases) {
        auto got = app_charts(*engine, app, {}, "us", std::nullopt, c.days);
        ASSERT_TRUE(got && got->has_value()) << c.days;
        EXPECT_EQ((*got)->lines.at(0).points.size(), c.points) << c.days;
        EXPECT_EQ((*got)->from, db::day_text(today + c.from_offset)) << c.days;
    }
}

TEST(PaidPrice, DigitsOneToNine) {
    EXPECT_FALSE(is_paid_price(std::nullopt));
    EXPECT_FALSE(is_paid_price("Free"));
    EXPECT_FALSE(is_paid_price("0.00"));
    EXPECT_TRUE(is_paid_price("0.99"));
    EXPECT_TRUE(is_paid_price("$1.99"));
}

}  // namespace
}  // namespace velmora::engine
