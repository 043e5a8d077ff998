/*
 * Builds small histories in a temporary database and checks the list of happenings made from them:
 * releases, rival changes, chart moves, rating moves and keyword moves. The fixture sets up one
 * product with one app and one rival, and the tests add dated rows relative to the pinned today.
 * The texts, their order and the rows that must produce nothing are all compared, since the
 * expected lists are complete in most tests. The window is seven days unless a test says
 * otherwise, and the list is newest day first.
 */
#include "velmora/db/library/timeline.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "products_fixture.hpp"
#include "velmora/core/stores/country.hpp"
#include "velmora/db/foundation/days.hpp"

namespace velmora::db {
namespace {

// App 1 belongs to product 10 and app 3 to its rival 20. The product and rival names differ from
// the app names on purpose of the checks: items say "Notes" and "Rival", not "Notes: Fast" or
// "Rival: X".
class TimelineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::exec(*db, fmt::format(R"sql(
INSERT INTO apps (id,store,key,name,seen_at) VALUES (1,'ios','100','Notes: Fast',1),(3,'ios','300','Rival: X',1);
INSERT INTO watched VALUES (1,{0});
INSERT INTO products (id,kind,name,ios_app,created_at) VALUES (10,'app','Notes',1,1);
INSERT INTO rivals (id,product_id,name,ios_app,created_at) VALUES (20,10,'Rival',3,1);
)sql",
                                    today - 100));
    }
    void sql(const std::string& text) { test::exec(*db, text); }
    // Offsets count from the pinned today, so day(-1) is yesterday in the text form the items
    // carry.
    std::string day(std::int64_t offset) const { return day_text(today + offset); }

    // Asks for product 10 with its app 1. The countries limit the chart and rating items; release
    // and rival items come even with an empty list.
    std::vector<Happening> happenings(std::vector<core::CountryCode> countries,
                                      std::int64_t days = 7) {
        auto list = list_happenings(*db, 10, 1, countries, "", days);
        EXPECT_TRUE(list) << db_error_text(list.error());
        return list.value_or(std::vector<Happening>{});
    }

    test::ProductsDb db;
    // Must stay declared after db: members are initialised in declaration order, and this one
    // reads the database's clock.
    const std::int64_t today = db.today();
};

TEST_F(TimelineTest, CompetitorAndReleaseItems) {
    // Two of these rows must yield nothing: the own app's name change from A to B, and version 1.0
    // from 30 days ago, which lies outside the window. Version 2.4 reaches us, de and fr on days
    // -4, -3 and -2 and becomes a single item on day -2. A NULL version still counts as a release,
    // with nothing after the word "released".
    sql(fmt::format(R"sql(
INSERT INTO page_changes (app_id,country,at,day,what,before,after) VALUES
  (3,'us',10,{0},'version','1.0','2.0'),(3,'us',11,{1},'name','Old','Rival: X'),
  (1,'us',1,{2},'version','12.3','12.4'),
  (1,'us',2,{3},'version','2.3','2.4'),(1,'de',3,{4},'version','2.3','2.4'),(1,'fr',4,{5},'version','2.3','2.4'),
  (1,'us',5,{6},'version','2.2',NULL),(1,'us',6,{4},'name','A','B'),(1,'us',0,{7},'version','0.9','1.0');
)sql",
                    today - 1, today - 2, today - 5, today - 4, today - 3, today - 2, today - 6,
                    today - 30));
    auto items = happenings({});
    std::vector<std::tuple<std::string, std::string, std::string>> got;
    for (const auto& h : items)
        got.emplace_back(h.day, h.kind, h.text);
    const std::vector<std::tuple<std::string, std::string, std::string>> expected = {
        {day(-1), "rival", "Rival released 2.0"},
        {day(-2), "rival", "Rival: name is now \u201cRival: X\u201d"},
        {day(-2), "version", "Notes released 2.4"},   // one item for three countries, the newest
        {day(-5), "version", "Notes released 12.4"},  // "2.4" does not hide "12.4"
        {day(-6), "version", "Notes released "},
    };
    EXPECT_EQ(got, expected);
    // A rival's item names the rival's app, while an item about the product's own app leaves the
    // field empty.
    ASSERT_TRUE(items[0].app);
    EXPECT_EQ(items[0].app->id, 3);
    EXPECT_FALSE(items[0].country);
    EXPECT_FALSE(items[2].app);

    EXPECT_EQ(list_happenings(*db, 10, 99, {}, "", 7).error().kind, DbErrorKind::not_found);
}

TEST_F(TimelineTest, AReleaseIsNotHiddenByAnotherWhoseVersionEndsTheSame) {
    // Both orders are tried because "12.4" ends in "2.4": a duplicate check that compared only the
    // end of a text would drop one of them, depending on which came first.
    const std::pair<const char*, const char*> orders[] = {{"12.4", "2.4"}, {"2.4", "12.4"}};
    for (const auto& [newer, older] : orders) {
        SCOPED_TRACE(newer);
        // Clears the previous round first, then puts the older version four days back and the
        // newer one two days back.
        sql(fmt::format(R"sql(
DELETE FROM page_changes;
INSERT INTO page_changes (app_id,country,at,day,what,before,after) VALUES
  (1,'us',1,{0},'version','1.0','{1}'),(1,'us',2,{2},'version','1.0','{3}');
)sql",
                        today - 4, older, today - 2, newer));
        std::vector<std::pair<std::string, std::string>> got;
        for (const auto& h : happenings({}))
            got.emplace_back(h.day, h.text);
        EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                           {day(-2), fmt::format("Notes released {}", newer)},
                           {day(-4), fmt::format("Notes released {}", older)}}));
    }
}

TEST_F(TimelineTest, ChartAndRatingItemsPerCountry) {
    // Moves compare the first and last check in the window. For us free that is 12 to 9, up 3, and
    // the unranked check between them is ignored. Paid was checked without a rank and then stood
    // at 5, so it entered. Grossing has one check and nothing to compare, and de moved just two
    // places, so neither gives an item. For ratings, de goes from 4.504 to 4.496, both shown as
    // 4.50, so it is left out; the us value from 20 days ago is outside the window.
    sql(fmt::format(R"sql(
INSERT INTO chart_checks VALUES ('us','free','',{0}),('us','free','',{1}),('us','free','',{2}),
  ('us','grossing','',{1}),('us','paid','',{0}),('us','paid','',{2}),('de','free','',{0}),('de','free','',{2});
INSERT INTO chart_ranks VALUES (1,'us','free','',{0},12),(1,'us','free','',{2},9),(1,'us','grossing','',{1},3),
  (1,'us','paid','',{2},5),(1,'de','free','',{0},12),(1,'de','free','',{2},10);
INSERT INTO ratings (app_id,country,day,average,count) VALUES
  (1,'us',{0},4.50,1),(1,'us',{1},NULL,1),(1,'us',{2},4.51,1),(1,'de',{0},4.504,1),(1,'de',{2},4.496,1),
  (1,'fr',{0},3,1),(1,'fr',{2},4,1),(1,'us',{3},1.0,1);
)sql",
                    today - 5, today - 4, today - 3, today - 20));
    auto items = happenings({"us", "de", "fr"});
    std::vector<std::tuple<std::string, std::string, std::optional<std::string>>> got;
    for (const auto& h : items)
        got.emplace_back(h.kind, h.text, h.country);
    using T = std::tuple<std::string, std::string, std::optional<std::string>>;
    EXPECT_EQ(got,
              (std::vector<T>{{"chart", "Up 3 places in top free, United States", "us"},
                              {"chart", "Into top paid at 5, United States", "us"},
                              {"rating", "Average in United States went from 4.50 to 4.51", "us"},
                              {"rating", "Average in France went from 3.00 to 4.00", "fr"}}));
    // An item is dated by the later of the two measurements it compares.
    for (const auto& h : items)
        EXPECT_EQ(h.day, day(-3));
    // With no countries asked for, the same rows give no chart or rating items.
    EXPECT_TRUE(happenings({}).empty());
}

TEST_F(TimelineTest, KeywordItemsAndTheCap) {
    // Keyword moves: 3 -> 7 (nothing), 3 -> 14, 40 -> out, out -> 5, 12 -> 9.
    int q = 0;
    // A 0 stands for no rank that day. The pairs become keywords k1 to k5 in order, so k1 is the
    // move from 3 to 7 that stays inside the top 10 and must give no item.
    for (auto [before, after] :
         std::vector<std::pair<int, int>>{{3, 7}, {3, 14}, {40, 0}, {0, 5}, {12, 9}}) {
        ++q;
        std::string ranks;
        if (before)
            ranks += fmt::format("INSERT INTO ranks VALUES ({0},1,{1},{2});", q, today - 7, before);
        if (after)
            ranks += fmt::format("INSERT INTO ranks VALUES ({0},1,{1},{2});", q, today, after);
        // The check rows are written for both days even when a rank is missing; that is what tells
        // "checked and not found" from "not checked". The earlier day, today - 7, still counts as
        // part of a seven-day window.
        sql(fmt::format(R"sql(
INSERT INTO keywords (id,text,norm) VALUES ({0},'k{0}','k{0}');
INSERT INTO queries (id,keyword_id,country,platform) VALUES ({0},{0},'us','iphone');
INSERT INTO tracked (id,product_id,query_id,added_at) VALUES ({0},10,{0},1);
INSERT INTO checks (query_id,day,total,formula,top) VALUES ({0},{1},100,1,x''),({0},{2},100,1,x'');
{3}
)sql",
                        q, today - 7, today, ranks));
    }
    // 45 countries whose average moved yesterday.
    std::vector<core::CountryCode> codes;
    for (const auto& c : core::countries()) {
        if (codes.size() == 45)
            break;
        codes.push_back(*core::CountryCode::from(c.code));
        sql(
            fmt::format("INSERT INTO ratings (app_id,country,day,average,count) VALUES "
                        "(1,'{0}',{1},4,1),(1,'{0}',{2},3,1)",
                        c.code, today - 2, today - 1));
    }
    auto items = happenings(codes);
    // Four keyword items and 45 rating items make 49, cut to 40. The keyword items are dated today
    // and so come ahead of yesterday's ratings, which leaves room for 36 countries, codes[0] to
    // codes[35].
    ASSERT_EQ(items.size(), 40u);
    EXPECT_EQ(items[0].text, "\u201ck2\u201d left the top 10");
    EXPECT_EQ(items[1].text, "\u201ck3\u201d left the results");
    EXPECT_EQ(items[2].text, "\u201ck4\u201d entered the top 10");
    EXPECT_EQ(items[3].text, "\u201ck5\u201d entered the top 10");
    EXPECT_EQ(items[0].day, day(0));
    EXPECT_EQ(items[0].country, "us");
    EXPECT_EQ(items[4].country, codes[0].str()) << "same day: collection order";
    EXPECT_EQ(items[39].country, codes[35].str());
}

}  // namespace
}  // namespace velmora::db
