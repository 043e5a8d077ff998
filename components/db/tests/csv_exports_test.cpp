/*
 * Checks the history export byte for byte: header, line order, quoting and the three forms a rank
 * can take.
 */
#include "velmora/db/csv_exports.hpp"

#include <gtest/gtest.h>

#include "products_fixture.hpp"

namespace velmora::db {
namespace {

// The UTF-8 byte order mark, by which spreadsheet programs recognise the encoding.
constexpr const char* bom = "\xEF\xBB\xBF";
constexpr const char* history_header = "App,Keyword,Country,Store,Day,Rank,Results,Difficulty\r\n";

TEST(HistoryCsv, EmptyLibraryGivesTheHeaderOnly) {
    test::ProductsDb db;
    auto csv = export_history_csv(*db, std::nullopt);
    ASSERT_TRUE(csv);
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
    // The checks were inserted out of order and must come out by day. Product 10 is paused and is
    // exported all the same.
    auto csv = export_history_csv(*db, std::nullopt);
    ASSERT_TRUE(csv) << db_error_text(csv.error());
    // "Idea" comes first by its position 1. It has no app, so its rank is blank; the app's rank is
    // blank on day 20000, before it was watched, 3 on day 20001, and "Not in results" on day
    // 20002, when no rank is stored. A name starting with "=" gets an apostrophe so that a
    // spreadsheet does not run it as a formula, while the number -3 stays as it is. The unknown
    // country "zz" appears as its code.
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

    // The check of query 2 is shared by both products; asking for product 11 leaves just its own
    // line.
    auto one = export_history_csv(*db, 11);
    ASSERT_TRUE(one);
    EXPECT_EQ(*one,
              std::string(bom) + history_header + "Idea,A list,Germany,ipad,2024-10-05,,50,-3\r\n");
}

}  // namespace
}  // namespace velmora::db
