/*
 * Checks the sentences made from store page changes and the news list that carries them.
 * page_change_text is tried alone with a kind and its new value, then rival_page_news runs on a
 * test database whose rows repeat across countries, apps and products. The items are expected
 * newest day first.
 */
#include "velmora/db/library/change_texts.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "products_fixture.hpp"
#include "velmora/db/foundation/days.hpp"

namespace velmora::db {
namespace {

TEST(PageChangeText, OneLinePerKind) {
    // An empty and an absent subtitle both count as removed. Screenshots are counted from a JSON
    // list of strings; 3 and [1] are not such lists and are shown as they stand. The kind price
    // has no sentence and comes back as its own name.
    struct Case {
        const char* what;
        std::optional<std::string> after;
        const char* text;
    } cases[] = {
        {"name", "Notes", "Name is now \u201cNotes\u201d"},
        {"icon", "https://x/i.png", "New icon"},
        {"version", "2.4", "Version 2.4"},
        {"version", std::nullopt, "Version "},
        {"subtitle", "Fast", "Subtitle is now \u201cFast\u201d"},
        {"subtitle", "", "Subtitle removed"},
        {"subtitle", std::nullopt, "Subtitle removed"},
        {"description", "x", "Description rewritten"},
        {"screenshots", "[\"a\",\"b\"]", "Screenshots changed, 2 now"},
        {"screenshots", "[]", "Screenshots changed, 0 now"},
        {"screenshots", "3", "Screenshots changed, 3"},
        {"screenshots", "[1]", "Screenshots changed, [1]"},
        {"price", "Free", "price"},
        {"", "x", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(page_change_text(c.what, c.after), c.text) << c.what;
}

TEST(RivalPageNews, OneItemPerCompetitorChangeAndValue) {
    test::ProductsDb db;
    const std::int64_t today = db.today();
    // The row with the highest at, 7, has the oldest day, today - 40. Its absence from the 7-day
    // result shows that the window goes by day.
    test::exec(*db, fmt::format(R"sql(
INSERT INTO apps (id,store,key,name,seen_at) VALUES
  (1,'ios','100','Rival: Notes',1),(2,'play','com.rival','Rival',1),(3,'ios','300','Other',1);
INSERT INTO products (id,kind,name,paused,created_at) VALUES (10,'app','Mine',0,1),(11,'app','Also',0,1),
  (12,'app','Paused',1,1);
INSERT INTO rivals (id,product_id,name,ios_app,play_app,created_at) VALUES
  (20,10,'Rival',1,2,1),(21,11,'Rival',1,NULL,1),(22,12,'Other',3,NULL,1);
INSERT INTO page_changes (app_id,country,at,day,what,before,after) VALUES
  (1,'us',1,{0},'name','Old','Rival: Notes'),(1,'de',1,{0},'name','Old','Rival: Notes'),
  (1,'fr',1,{0},'name','Old','Rival: Notes'),(2,'us',1,{0},'name','Old','Rival: Notes'),
  (1,'us',2,{1},'subtitle','A','B'),(1,'us',3,{1},'subtitle','B','A'),(1,'us',4,{1},'subtitle','A','B'),
  (1,'us',5,{2},'version','1','2'),(3,'us',6,{1},'icon','a','b'),(1,'us',7,{3},'version','0','1');
)sql",
                                today - 2, today - 1, today, today - 40));
    auto news = rival_page_news(*db, 10, 7);
    ASSERT_TRUE(news) << db_error_text(news.error());
    // Four name rows fold into one item, three subtitle rows hold two distinct new values, and
    // today's version adds one: 1 + 2 + 1 = 4.
    ASSERT_EQ(news->size(), 4u);
    EXPECT_EQ((*news)[0].what, "version");
    EXPECT_EQ((*news)[0].text, "Version 2");
    EXPECT_EQ((*news)[0].day, day_text(today));
    EXPECT_EQ((*news)[0].app.key, "100");
    EXPECT_EQ((*news)[0].rival_id, 20);
    EXPECT_EQ((*news)[0].product_id, 10);
    // Both subtitle items fall on the same day and their order is left open, so they are sorted
    // before comparing.
    std::vector<std::string> subtitles = {(*news)[1].text, (*news)[2].text};
    std::sort(subtitles.begin(), subtitles.end());
    EXPECT_EQ(subtitles, (std::vector<std::string>{"Subtitle is now \u201cA\u201d",
                                                   "Subtitle is now \u201cB\u201d"}));
    EXPECT_EQ((*news)[3].text, "Name is now \u201cRival: Notes\u201d")
        << "three countries and two apps: one item";

    auto all = rival_page_news(*db, std::nullopt, 7);
    ASSERT_TRUE(all);
    // Product 11 lists the same iOS app as product 10, so the four items appear once for each: 4 +
    // 4 = 8.
    EXPECT_EQ(all->size(), 8u)
        << "the second product's competitor has its own items; the paused one none";
    for (const auto& item : *all)
        EXPECT_NE(item.product_id, 12);

    auto today_only = rival_page_news(*db, 10, 0);
    ASSERT_TRUE(today_only);
    ASSERT_EQ(today_only->size(), 1u);
    EXPECT_EQ((*today_only)[0].what, "version");
    EXPECT_EQ(rival_page_news(*db, 10, -5).value().size(), 1u) << "negative days count as 0";
    // A huge window also takes in the version row from 40 days ago: 4 + 1 = 5.
    EXPECT_EQ(rival_page_news(*db, 10, 1'000'000'000'000).value().size(), 5u);
}

}  // namespace
}  // namespace velmora::db
