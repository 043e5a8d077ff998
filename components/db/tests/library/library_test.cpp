/*
 * Checks the reads that turn stored rows into folders and products, against one set of rows with
 * fixed ids. Each test opens its own database and fills it with library_fixture, two of them only
 * after looking at the empty state. The expected values lean on ties and repeats in those rows, so
 * a changed position, country or query there moves results in several places. Unknown ids, a
 * refused table name and a column of the wrong type cover the failing side.
 */
#include "velmora/db/library/library.hpp"

#include <gtest/gtest.h>

#include "products_fixture.hpp"

namespace velmora::db {
namespace {

using core::Platform;
using core::Store;
using test::exec;

// Two apps, two folders, four products (one app, one idea, one without anything, one in a
// deleted folder), competitors and tracked keywords in two countries on two devices.
void library_fixture(Db& db) {
    // Parents go in first, so the ids a row refers to already exist. Some positions tie: products
    // 10 and 11 at 5, folders 1 and 3 at 2, and two countries at 1. The order checks need those
    // ties to show the second sort key.
    exec(db, R"sql(
INSERT INTO apps (id,store,key,name,developer,icon,category,seen_at) VALUES
  (1,'ios','100','Notes','Acme','https://i/1.png','Productivity',1),
  (2,'play','com.acme.notes','Notes','Acme',NULL,NULL,1),
  (3,'play','com.rival','Rival Notes','Other',NULL,NULL,1),
  (4,'ios','200','Rival','Other',NULL,NULL,1);
INSERT INTO folders (id,name,position) VALUES (1,'Later',2),(2,'Work',1),(3,'Same',2);
INSERT INTO products (id,kind,name,tagline,note,ios_app,play_app,folder_id,position,paused,colour,created_at) VALUES
  (10,'app','Notes','Tag','Note',1,2,2,5,1,3,1000),
  (11,'idea','Idea','','',NULL,NULL,NULL,5,0,4,1001),
  (12,'unreleased','Bare','','',NULL,NULL,1,1,0,5,1002);
INSERT INTO product_countries VALUES (10,'us',0),(10,'de',1),(10,'at',1);
INSERT INTO rivals (id,product_id,name,ios_app,play_app,position,created_at) VALUES
  (20,10,'Rival Play',NULL,3,2,5),(21,10,'Rival',4,NULL,1,6),(22,11,'Both',4,3,1,7);
INSERT INTO keywords (id,text,norm) VALUES (1,'Notes','notes'),(2,'todo','todo');
INSERT INTO queries (id,keyword_id,country,platform) VALUES
  (1,1,'us','iphone'),(2,1,'de','iphone'),(3,1,'us','ipad'),(4,2,'us','mac');
INSERT INTO tracked (product_id,query_id,added_at) VALUES (10,1,1),(10,2,1),(10,3,1),(11,4,1);
)sql");
}

// Position sorts first, then id: folders at 1, 2, 2 read as 2, 1, 3. Sizes use ASSERT because the
// indexing after them would run past a short list.
TEST(Library, LoadsEverythingInOrder) {
    test::ProductsDb db;
    library_fixture(*db);
    auto lib = load_library(*db);
    ASSERT_TRUE(lib) << db_error_text(lib.error());
    ASSERT_EQ(lib->folders.size(), 3u);
    EXPECT_EQ(lib->folders[0], (Folder{2, "Work"}));
    EXPECT_EQ(lib->folders[1].id, 1);
    EXPECT_EQ(lib->folders[2].id, 3);

    ASSERT_EQ(lib->products.size(), 3u);
    EXPECT_EQ(lib->products[0].id, 12);
    EXPECT_EQ(lib->products[1].id, 10) << "same position: id order";
    EXPECT_EQ(lib->products[2].id, 11);

    const Product& app = lib->products[1];
    EXPECT_EQ(app.kind, "app");
    EXPECT_EQ(app.tagline, "Tag");
    EXPECT_EQ(app.note, "Note");
    EXPECT_TRUE(app.paused);
    EXPECT_EQ(app.colour, 3);
    EXPECT_EQ(app.created_at, 1000);
    EXPECT_EQ(app.folder_id, 2);
    ASSERT_TRUE(app.ios && app.play);
    EXPECT_EQ(*app.ios,
              (StoreApp{1, Store::ios, "100", "Notes", "Acme", "https://i/1.png", "Productivity"}));
    EXPECT_EQ(app.play->key, "com.acme.notes");
    // Here the tie is broken by country code: de and at share position 1, so at comes first
    // although it was inserted last.
    EXPECT_EQ(app.countries, (std::vector<std::string>{"us", "at", "de"}));
    EXPECT_EQ(app.keywords, 1) << "one keyword in two countries on two devices";
    // Sorted in a copy, so the check does not depend on the order in which platforms are returned.
    auto platforms = app.platforms;
    std::sort(platforms.begin(), platforms.end());
    EXPECT_EQ(platforms, (std::vector<Platform>{Platform::iphone, Platform::ipad}));
    ASSERT_EQ(app.rivals.size(), 2u);
    EXPECT_EQ(app.rivals[0].id, 21);
    EXPECT_TRUE(app.rivals[0].ios && !app.rivals[0].play);
    EXPECT_EQ(app.rivals[1].id, 20);
    EXPECT_TRUE(!app.rivals[1].ios && app.rivals[1].play) << "a Google Play only competitor";

    const Product& idea = lib->products[2];
    EXPECT_FALSE(idea.ios || idea.play || idea.folder_id);
    EXPECT_EQ(idea.platforms, (std::vector<Platform>{Platform::mac}));
    EXPECT_EQ(idea.keywords, 1);
    ASSERT_EQ(idea.rivals.size(), 1u);
    EXPECT_TRUE(idea.rivals[0].ios && idea.rivals[0].play);

    const Product& bare = lib->products[0];
    EXPECT_TRUE(bare.countries.empty() && bare.platforms.empty() && bare.rivals.empty());
    EXPECT_EQ(bare.keywords, 0);
}

TEST(Library, OneProductAndMissingOnes) {
    test::ProductsDb db;
    library_fixture(*db);
    auto p = get_product(*db, 10);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->rivals.size(), 2u);
    EXPECT_EQ(p->countries.size(), 3u);
    // One unknown id gives an error from the single read but an empty list from list_products
    // below.
    EXPECT_EQ(get_product(*db, 99).error().kind, DbErrorKind::not_found);
    auto r = read_connection(*db);
    auto none = list_products(*r, 99);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST(Library, EmptyDatabaseAndDeletedFolder) {
    test::ProductsDb db;
    auto lib = load_library(*db);
    ASSERT_TRUE(lib);
    EXPECT_TRUE(lib->products.empty() && lib->folders.empty());
    library_fixture(*db);
    exec(*db, "DELETE FROM folders WHERE id=2");
    auto p = get_product(*db, 10);
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->folder_id);
}

TEST(Library, NextPositionAndBadRows) {
    test::ProductsDb db;
    {
        // The block ends the life of w before library_fixture writes to the same database.
        auto w = db->lock_writer();
        EXPECT_EQ(next_position(*w, "folders").value(), 1);
        EXPECT_FALSE(next_position(*w, "apps; DROP TABLE apps"));
    }
    library_fixture(*db);
    {
        auto w = db->lock_writer();
        // The result is the highest position plus one, not a row count: three products at 5, 5 and
        // 1 give 6. Rivals are numbered over the whole table here, so 2, 1 and 1 give 3.
        EXPECT_EQ(next_position(*w, "folders").value(), 3);
        EXPECT_EQ(next_position(*w, "products").value(), 6);
        EXPECT_EQ(next_position(*w, "rivals").value(), 3);
    }
    exec(*db, "UPDATE products SET name=x'00ff' WHERE id=11");
    auto lib = load_library(*db);
    ASSERT_FALSE(lib) << "a name stored as a blob fails the whole read";
    EXPECT_EQ(lib.error().kind, DbErrorKind::sql);
}

}  // namespace
}  // namespace velmora::db
