/*
 * Exports keyword data as CSV text and compares the whole text byte for byte, so cell order,
 * quoting, line ends and row order are all pinned. The history tests write rows with raw SQL, let
 * the exporter read them back, and can narrow the export to one product. The keyword tests hand
 * the exporter a table built in memory, so what they check is formatting and row choice. The last
 * test joins both halves: it reads the table from a database first and then exports it.
 */
#include "velmora/db/library/csv_exports.hpp"

#include <gtest/gtest.h>

#include "products_fixture.hpp"
#include "velmora/db/keywords/keyword_table.hpp"
#include "west_move_fixture.hpp"

namespace velmora::db {
namespace {

// The UTF-8 byte order mark, by which spreadsheet programs recognise the encoding. The expected
// texts wrap it in std::string because two plain char pointers cannot be added.
constexpr const char* bom = "\xEF\xBB\xBF";
constexpr const char* history_header = "App,Keyword,Country,Store,Day,Rank,Results,Difficulty\r\n";

TEST(HistoryCsv, EmptyLibraryGivesTheHeaderOnly) {
    test::ProductsDb db;
    auto csv = export_history_csv(*db, std::nullopt);
    ASSERT_TRUE(csv);
    // A library without products is a success with a header, not an error or an empty text.
    EXPECT_EQ(*csv, std::string(bom) + history_header);
}

TEST(HistoryCsv, OneLinePerCheckInLibraryOrder) {
    test::ProductsDb db;
    // Day 20000 is 2024-10-04. The app is watched from day 20001.
    test::exec(*db, R"sql(
INSERT INTO apps (id,store,key,name,seen_at) VALUES (1,'ios','100','Notes',1);
INSERT INTO watched VALUES (1,20001);
INSERT INTO products (id,kind,name,ios_app,position,paused,created_at) VALUES
  (10,'app','=Notes, "Pro"',1,2,1,1),(11,'idea','Idea',NULL,1,0,1);
INSERT INTO keywords (id,text,norm) VALUES (1,'b "note", app','b "note", app'),(2,'A list','a list');
INSERT INTO queries (id,keyword_id,country,platform) VALUES (1,1,'us','iphone'),(2,2,'de','ipad'),(3,2,'zz','mac');
INSERT INTO tracked (product_id,query_id,added_at) VALUES (10,1,1),(10,2,1),(10,3,1),(11,2,1);
INSERT INTO checks (query_id,day,total,difficulty,formula,top) VALUES
  (1,20002,180,NULL,1,x''),(1,20000,200,41,1,x''),(1,20001,190,40,1,x''),
  (2,20001,50,-3,1,x''),(3,20001,7,1,1,x'');
INSERT INTO ranks VALUES (1,1,20001,3);
)sql");
    // The product at position 1 comes first although its id is higher, and the paused product is
    // exported too. Within a product the lines go by keyword, then country, then day, although the
    // checks were inserted out of day order.
    auto csv = export_history_csv(*db, std::nullopt);
    ASSERT_TRUE(csv) << db_error_text(csv.error());
    // A check without a rank reads two ways. On day 20000, before the app was watched, the cell is
    // blank; on days 20001 and 20002 it says "Not in results". The idea has no app, so its rank is
    // blank as well. A name starting with "=" gets an apostrophe so that a spreadsheet does not
    // run it as a formula, while the number -3 stays bare. The unknown country code zz is printed
    // as it is.
    const std::string expected =
        std::string(bom) + history_header +
        "Idea,A list,Germany,ipad,2024-10-05,,50,-3\r\n"
        "\"'=Notes, \"\"Pro\"\"\",A list,Germany,ipad,2024-10-05,Not in results,50,-3\r\n"
        "\"'=Notes, \"\"Pro\"\"\",A list,zz,mac,2024-10-05,Not in results,7,1\r\n"
        "\"'=Notes, \"\"Pro\"\"\",\"b \"\"note\"\", app\",United "
        "States,iphone,2024-10-04,,200,41\r\n"
        "\"'=Notes, \"\"Pro\"\"\",\"b \"\"note\"\", app\",United "
        "States,iphone,2024-10-05,3,190,40\r\n"
        "\"'=Notes, \"\"Pro\"\"\",\"b \"\"note\"\", app\",United States,iphone,2024-10-06,Not in "
        "results,180,\r\n";
    EXPECT_EQ(*csv, expected);

    // Both products track search 2, so this also shows that the filter goes by product: product
    // 10's line for the same check is left out.
    auto one = export_history_csv(*db, 11);
    ASSERT_TRUE(one);
    EXPECT_EQ(*one,
              std::string(bom) + history_header + "Idea,A list,Germany,ipad,2024-10-05,,50,-3\r\n");
}

// Lines that tie on product position, keyword and country (a keyword on two devices, two
// products at the same position) come day by day, and on a day by product and search.
TEST(HistoryCsv, LinesThatTieComeDayByDay) {
    test::ProductsDb db;
    // Products and searches are inserted with the higher id first, so insertion order cannot
    // produce the expected lines by luck. No app is watched here, which leaves missing ranks
    // blank, yet stored ranks are still printed.
    test::exec(*db, R"sql(
INSERT INTO apps (id,store,key,name,seen_at) VALUES (1,'ios','100','Notes',1);
INSERT INTO products (id,kind,name,ios_app,position,created_at) VALUES
  (21,'app','B',1,5,1),(20,'app','A',NULL,5,1),(22,'app','C',NULL,4,1);
INSERT INTO keywords (id,text,norm) VALUES (1,'Note','note'),(2,'list','list');
INSERT INTO queries (id,keyword_id,country,platform) VALUES (6,1,'us','iphone'),(5,1,'us','ipad'),
  (7,2,'us','iphone'),(8,1,'de','iphone');
INSERT INTO tracked (product_id,query_id,added_at) VALUES (21,6,1),(20,6,1),(21,5,1),(20,7,1),
  (21,8,1),(22,6,1);
INSERT INTO checks (query_id,day,total,difficulty,formula,top) VALUES
  (6,20002,10,NULL,1,x''),(6,20000,11,NULL,1,x''),(5,20001,12,NULL,1,x''),(5,20000,13,3,1,x''),
  (7,20001,14,NULL,1,x''),(8,20003,15,NULL,1,x'');
INSERT INTO ranks VALUES (6,1,20002,9),(5,1,20001,8);
)sql");
    auto csv = export_history_csv(*db, std::nullopt);
    ASSERT_TRUE(csv) << db_error_text(csv.error());
    // Product C leads with position 4. A and B share position 5, so their lines mix: "list" before
    // "Note", Germany before United States, then by day. On 2024-10-04 three lines remain tied and
    // go by product and search id: 20 with 6, 21 with 5, 21 with 6.
    EXPECT_EQ(*csv, std::string(bom) + history_header +
                        "C,Note,United States,iphone,2024-10-04,,11,\r\n"
                        "C,Note,United States,iphone,2024-10-06,,10,\r\n"
                        "A,list,United States,iphone,2024-10-05,,14,\r\n"
                        "B,Note,Germany,iphone,2024-10-07,,15,\r\n"
                        "A,Note,United States,iphone,2024-10-04,,11,\r\n"
                        "B,Note,United States,ipad,2024-10-04,,13,3\r\n"
                        "B,Note,United States,iphone,2024-10-04,,11,\r\n"
                        "B,Note,United States,ipad,2024-10-05,8,12,\r\n"
                        "A,Note,United States,iphone,2024-10-06,,10,\r\n"
                        "B,Note,United States,iphone,2024-10-06,9,10,\r\n");

    auto one = export_history_csv(*db, 21);
    ASSERT_TRUE(one);
    // Leaving out the other products does not regroup the lines: iPad and iPhone still alternate
    // by day.
    EXPECT_EQ(*one, std::string(bom) + history_header +
                        "B,Note,Germany,iphone,2024-10-07,,15,\r\n"
                        "B,Note,United States,ipad,2024-10-04,,13,3\r\n"
                        "B,Note,United States,iphone,2024-10-04,,11,\r\n"
                        "B,Note,United States,ipad,2024-10-05,8,12,\r\n"
                        "B,Note,United States,iphone,2024-10-06,9,10,\r\n");
}

}  // namespace
}  // namespace velmora::db

namespace velmora::db {
namespace {

constexpr const char* keyword_header =
    "App,Keyword,Translation,Country,Store,Rank,Change,Popularity,Difficulty,Results,Top "
    "apps,Tags,Note,Last "
    "check\r\n";

// Row a fills each column. Rows b to e are nearly empty and differ in rank state and popularity,
// so each wording of those two cells appears. Both export tests depend on these ids and their
// order.
KeywordTable keyword_fixture() {
    KeywordTable t;
    t.apps[1] = StoreApp{1, core::Store::ios, "1", "First", "", {}, {}};
    t.apps[2] = StoreApp{2, core::Store::ios, "2", "Second, Inc", "", {}, {}};
    t.tags = {Tag{7, "brand", 0}, Tag{8, "core", 0}};
    KeywordRow a;
    a.id = 1;
    a.text = "note, \"pro\"";
    a.translation = "Notiz";
    a.country = "de";
    a.platform = core::Platform::ipad;
    a.rank = RankState::ranked(4, 180);
    a.change = -3;
    a.popularity = Popularity::known(42);
    a.difficulty = Difficulty{55, 0.5, 0.5};
    a.total = 180;
    // App 99 is not in the table's apps, so the cell skips it and keeps the order of the rest:
    // "Second, Inc | First". The comma in the name forces quotes around the whole cell.
    a.top = {2, 99, 1};
    // Tag 123 does not exist and is skipped. The names follow this list, giving "core | brand",
    // not the order of the table's tags.
    a.tags = {8, 123, 7};
    a.note = "=SUM(A1)";
    a.checked_at = 1'750'000'000;  // 2025-06-15 15:06:40 UTC
    KeywordRow b;
    b.id = 2;
    b.text = "todo";
    b.country = "zz";
    // The last known rank becomes part of the text, "Could not be checked, last 14", whose comma
    // makes the cell quoted. Row c has no last rank and gets the shorter wording.
    b.rank = RankState::failed(14);
    b.popularity = Popularity::none();
    KeywordRow c = b;
    c.id = 3;
    c.rank = RankState::failed(std::nullopt);
    c.popularity = Popularity::not_covered();
    KeywordRow d = b;
    d.id = 4;
    d.rank = RankState::never_checked();
    // Waiting popularity exports as a blank cell, unlike the two states above, which have a text.
    d.popularity = Popularity::waiting();
    d.platform = core::Platform::mac;
    KeywordRow e = b;
    e.id = 5;
    // The 90 stays out of the export: the Results cell comes from the row's total, which is unset
    // here.
    e.rank = RankState::not_in_results(90);
    e.change = 2;
    t.rows = {a, b, c, d, e};
    return t;
}

TEST(KeywordCsv, EveryCellAsTheTableShowsIt) {
    // The last check is printed in local time, so the zone is pinned to keep the result
    // independent of the machine. Berlin is two hours ahead of UTC in June: 15:06:40 becomes
    // 17:06, with the seconds dropped.
    velmora::testing::ScopedTimeZone tz("Europe/Berlin");
    auto csv = export_keywords_csv(keyword_fixture(), "Notes", std::nullopt);
    const std::string expected =
        std::string(bom) + keyword_header +
        "Notes,\"note, \"\"pro\"\"\",Notiz,Germany,ipad,4,-3,42,55,180,\"Second, Inc | "
        "First\",core | "
        "brand,'=SUM(A1),2025-06-15 17:06\r\n"
        "Notes,todo,,zz,iphone,\"Could not be checked, last 14\",,No Apple data,,,,,,\r\n"
        "Notes,todo,,zz,iphone,Could not be checked,,Apple does not cover this country,,,,,,\r\n"
        "Notes,todo,,zz,mac,Not checked yet,,,,,,,,\r\n"
        "Notes,todo,,zz,iphone,Not in results,2,No Apple data,,,,,,\r\n";
    EXPECT_EQ(csv, expected);
}

TEST(KeywordCsv, OnlyTheChosenRows) {
    auto table = keyword_fixture();
    // An empty choice means no rows, whereas std::nullopt means all of them.
    EXPECT_EQ(export_keywords_csv(table, "Notes", std::vector<std::int64_t>{}),
              std::string(bom) + keyword_header);
    // The ids select rows but do not order them: 5, 4 comes out as rows 4 and 5, in table order.
    // The unknown id 77 is ignored.
    auto two = export_keywords_csv(table, "Notes", std::vector<std::int64_t>{5, 4, 77});
    EXPECT_EQ(two, std::string(bom) + keyword_header +
                       "Notes,todo,,zz,mac,Not checked yet,,,,,,,,\r\n" +
                       "Notes,todo,,zz,iphone,Not in results,2,No Apple data,,,,,,\r\n");
}

// After the move west the exported row is the table's: the app's place in the latest answer (2nd,
// up 3), that answer's apps and its time in the zone now in force.
using WestMoveCsvTest = testing_support::WestMoveTest;
TEST_F(WestMoveCsvTest, TheRowHasThePlaceInTheLatestAnswer) {
    const auto table = keyword_table(db(), 1, std::nullopt, core::Platform::iphone);
    ASSERT_TRUE(table) << db_error_text(table.error());
    // The row agrees with itself: rank 2, five results and five app names all come from the same
    // answer. A difficulty of 0 is printed as a value, while the missing popularity stays blank.
    EXPECT_EQ(export_keywords_csv(*table, "Mine", std::nullopt),
              std::string(bom) + keyword_header +
                  "Mine,pomodoro,,United States,iphone,2,3,,0,5,App 7000001 | App 5000001 | App "
                  "7000002 | App 7000003 | App 7000004,,,2026-03-01 17:30\r\n");
}

}  // namespace
}  // namespace velmora::db
