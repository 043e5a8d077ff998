/*
 * Checks how a product's app is compared with its rivals: the yearly ratings estimate, the list of
 * keywords two apps share, and the summary of each side. The fixture stores one product, two
 * rivals and six answered queries whose ranks are chosen so that each keyword stands for a
 * different case. An app's rank is its position in the stored list of store ids, and 0 stands for
 * not ranked. The expected orders and counts all follow from those six answers, so a change in
 * SetUp shifts the results of both fixture tests.
 */
#include "velmora/engine/library/comparison.hpp"

#include <gtest/gtest.h>

#include "checks/support/check_engine.hpp"
#include "velmora/db/library/page_snapshots.hpp"

namespace velmora::engine {
namespace {

TEST(RatingsPerYear, SevenDaysApartAtLeast) {
    struct Case {
        std::int64_t first, last, least, most;
        std::optional<std::int64_t> want;
    };
    // The gain is scaled to 365 days: 7 ratings in 7 days give 7 * 365 / 7 = 365. Six days are too
    // short and give no value, even though the count rose.
    const Case cases[] = {
        {0, 7, 100, 107, 365},        {0, 6, 100, 107, std::nullopt},
        {10, 10, 5, 5, std::nullopt}, {0, 365, 0, 1000, 1000},
        {0, 8, 0, 10, 456},  // 3650 / 8, truncated
    };
    for (const auto& c : cases)
        EXPECT_EQ(ratings_per_year(c.first, c.last, c.least, c.most), c.want) << c.last;
}

class Comparison : public testing::CheckEngineTest {
  protected:
    // The base SetUp runs first, since the helpers below write through what it prepares. The apps
    // come next because the product and its rivals refer to them by the ids 10, 20 and 30.
    void SetUp() override {
        CheckEngineTest::SetUp();
        app(10, "1", "Mine");
        app(20, "2", "Rival");
        app(30, "com.rival", "Play Rival", "play");
        product(1, "app", "Mine", 10, {"us", "de"});
        rival(2, 1, "Rival", 20);
        rival(3, 1, "Play Rival", std::nullopt, 30);
        // Newest answers in us; the store ids 1 (mine) and 2 (theirs) encode as one byte each.
        answer(track(1, 100, "alpha", "us"), "0201");  // theirs 1, mine 2
        answer(query(101, "beta", "us"), "0302");      // theirs 2, not tracked
        answer(track(1, 102, "gamma", "us"), "01");    // only mine
        answer(query(103, "delta", "us"), "05");       // neither, not tracked
        answer(track(1, 104, "able", "us"), "0102");   // mine 1, theirs 2
        answer(query(105, "omega", "de"), "02");       // theirs 1 in de
    }
    std::int64_t query(std::int64_t id, const std::string& text, const std::string& country) {
        // OR IGNORE lets a text be used again for another country without a second keyword row.
        // The text is stored as its own normalised form, so callers must pass it in lower case,
        // and without quotes because it goes straight into the SQL.
        exec(fmt::format("INSERT OR IGNORE INTO keywords (text,norm) VALUES ('{0}','{0}')", text));
        exec(
            fmt::format("INSERT INTO queries (id,keyword_id,country,platform) SELECT {},id,'{}',"
                        "'iphone' FROM keywords WHERE norm='{}'",
                        id, country, text));
        return id;
    }
    void answer(std::int64_t query_id, const std::string& hex) {
        // The hex digits become the blob of store ids in rank order, two digits for each id here.
        // "0201" puts app 2 first and app 1 second.
        exec(
            fmt::format("INSERT INTO latest (query_id,at,total,apps,top,difficulty) VALUES "
                        "({},{},50,X'{}','[]',40)",
                        query_id, kStart, hex));
    }
    db::StoreApp store_app(std::int64_t id, const std::string& key) {
        db::StoreApp a;
        a.id = id;
        a.key = key;
        return a;
    }
    static std::vector<std::string> texts(const std::vector<SharedKeyword>& rows) {
        std::vector<std::string> out;
        for (const auto& r : rows)
            out.push_back(r.text);
        return out;
    }
};

TEST_F(Comparison, SharedKeywordsByTheirRankWithTheUnrankedLastByText) {
    auto got = shared_keywords(*engine, 1, store_app(10, "1"), store_app(20, "2"),
                               std::string("us"), core::Platform::iphone);
    ASSERT_TRUE(got) << api_error_text(got.error());
    // Their ranks are 1, 2, 2 and 0. The tie between able and beta falls in text order, and gamma
    // comes last because the rival has no rank there. The word delta is left out: neither app
    // ranks for it and it is not tracked.
    EXPECT_EQ(texts(*got), (std::vector<std::string>{"alpha", "able", "beta", "gamma"}));
    EXPECT_EQ((*got)[0].mine, 2);
    EXPECT_EQ((*got)[0].theirs, 1);
    EXPECT_TRUE((*got)[0].tracked);
    EXPECT_FALSE((*got)[2].tracked);
    EXPECT_EQ((*got)[3].theirs, 0);
    EXPECT_EQ((*got)[0].difficulty, 40);

    // Without a country the answer from de counts too, so omega joins alpha at rank 1 and follows
    // it by text. The key "+1" is still accepted as a number.
    auto everywhere = shared_keywords(*engine, 1, store_app(10, "+1"), store_app(20, "2"),
                                      std::nullopt, core::Platform::iphone);
    ASSERT_TRUE(everywhere);
    EXPECT_EQ(texts(*everywhere),
              (std::vector<std::string>{"alpha", "omega", "able", "beta", "gamma"}));

    // A key that does not read as a whole number gives an empty list and no error. The last one
    // has twenty digits and is too large for 64 bits.
    for (const std::string key : {"com.rival", "", "+", "1x", "99999999999999999999"}) {
        auto none = shared_keywords(*engine, 1, store_app(10, "1"), store_app(30, key),
                                    std::string("us"), core::Platform::iphone);
        ASSERT_TRUE(none);
        EXPECT_TRUE(none->empty()) << key;
    }
}

TEST_F(Comparison, SidesCountSharedKeywordsRatingsAndChartCategories) {
    const auto today = db::day_of(kStart);
    // App 20 gains 7 ratings over exactly seven days, the shortest span that gives a yearly
    // figure. App 10 gets a single row, which cannot show a gain.
    exec(
        fmt::format("INSERT INTO ratings (app_id,country,day,count) VALUES (20,'us',{},100),"
                    "(20,'us',{},107),(10,'us',{},5)",
                    today - 7, today, today - 6));
    core::AppInfo page;
    page.key = "1";
    page.name = "Mine";
    // Just 6014 and 7001 appear as charts below; the ids 26, 60140 and 5000 fall out.
    page.categories = {
        {"26", "a"}, {"60140", "b"}, {"5000", "c"}, {"6014", "Games"}, {"7001", "Action"}};
    ASSERT_TRUE(db::save_page(*db, "us", page, std::nullopt, kStart));
    // Only 6014 gets a check row, a rank and a median, so 7001 shows how a category looks when its
    // chart has not been read.
    exec(fmt::format("INSERT INTO chart_checks VALUES ('us','free','6014',{})", today));
    exec(fmt::format("INSERT INTO chart_ranks VALUES (10,'us','free','6014',{},4)", today));
    exec(
        "INSERT INTO charts (country,kind,category,at,apps,median) VALUES "
        "('us','free','6014',1,'[]',1200)");
    exec(
        "INSERT INTO page_changes (app_id,country,at,day,what) VALUES (30,'us',1,1,'version'),"
        "(30,'de',1,1,'version'),(30,'us',1,1,'name')");

    auto sides = rival_sides(*engine, 1, "us", core::Platform::iphone);
    ASSERT_TRUE(sides) << api_error_text(sides.error());
    ASSERT_EQ(sides->size(), 3u);
    // The product's own side comes first and has no rival id; the rivals follow.
    const auto& own = (*sides)[0];
    EXPECT_EQ(own.rival_id, std::nullopt);
    EXPECT_EQ(own.shared, 0u);
    EXPECT_EQ(own.watched_days, 1u);  // one ratings row: no monthly gain
    EXPECT_EQ(own.ratings_month, std::nullopt);
    ASSERT_EQ(own.charts.size(), 2u);
    EXPECT_EQ(own.charts[0].category, "6014");
    EXPECT_EQ(own.charts[0].free, 4);
    EXPECT_TRUE(own.charts[0].checked);
    EXPECT_EQ(own.charts[0].median, 1200);
    EXPECT_EQ(own.charts[1].category, "7001");
    EXPECT_FALSE(own.charts[1].checked);

    const auto& rival = (*sides)[1];
    EXPECT_EQ(rival.rival_id, 2);
    EXPECT_EQ(rival.shared, 2u);  // alpha and able; beta is not tracked, gamma not theirs
    // Ahead counts the keywords where the product's app ranks better. For able that is 1 against
    // 2, while alpha has 2 against 1.
    EXPECT_EQ(rival.ahead, 1u);   // able
    EXPECT_EQ(rival.ratings_month, 7);
    EXPECT_EQ(rival.ratings_year, 365);
    EXPECT_EQ(rival.watched_days, 2u);

    const auto& play = (*sides)[2];
    EXPECT_EQ(play.app.id, 30);
    EXPECT_EQ(play.page, std::nullopt);
    EXPECT_EQ(play.ratings_month, std::nullopt);
    EXPECT_EQ(play.ratings_year, std::nullopt);
    EXPECT_EQ(play.watched_days, 0u);
    EXPECT_TRUE(play.charts.empty());
    EXPECT_EQ(play.shared, 0u);
    EXPECT_EQ(play.releases, 2u);

    auto missing = rival_sides(*engine, 99, "us", core::Platform::iphone);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, api_code::not_found);
}

}  // namespace
}  // namespace velmora::engine
