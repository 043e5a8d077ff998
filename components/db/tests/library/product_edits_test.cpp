/*
 * Checks the edits made to products: adding, renaming, pausing, moving, linking store apps,
 * changing countries and deleting. The tests act through the edit functions and then look at the
 * outcome through get_product or plain SQL, so side effects such as watched apps, renumbered
 * positions and undo entries are seen too. Where an edit can be undone, the tables are dumped
 * before it and compared after apply_undo. Refused edits are checked for their error and, in
 * several places, for leaving nothing behind.
 */
#include "velmora/db/library/product_edits.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>

#include "products_fixture.hpp"
#include "velmora/db/foundation/undo.hpp"
#include "velmora/db/library/library.hpp"

namespace velmora::db {
namespace {

// GoogleTest builds a new object for each test, so each one starts with a fresh database holding
// only the rows from SetUp. Product ids come from add; the app and folder ids are the fixed ones
// below.
class ProductEditsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // App 1 has a colon in its name and app 3 has none, which decides the tagline when they
        // are linked. Apps 2 and 4 are both from Google Play, so one can replace the other.
        test::exec(*db, R"sql(
INSERT INTO apps (id,store,key,name,seen_at) VALUES
  (1,'ios','100','Notes: Write Fast',1),(2,'play','com.notes','Notes',1),(3,'ios','300','Plain',1),
  (4,'play','com.other','Other Play',1);
INSERT INTO folders (id,name,position) VALUES (1,'Work',1),(2,'Home',2);
)sql");
    }
    NewProduct app(std::string name, std::optional<std::int64_t> ios,
                   std::optional<std::int64_t> play = {}) {
        return NewProduct{ios, play, "app", std::move(name), "", "", {"us"}};
    }
    // A failed add is reported with its error text and gives 0, so the test goes on and its later
    // checks fail as well.
    std::int64_t add(const NewProduct& p) {
        auto id = add_product(*db, p);
        EXPECT_TRUE(id) << db_error_text(id.error());
        return id.value_or(0);
    }
    std::vector<std::int64_t> order() {
        return read_connection(*db)
            ->query_all<std::int64_t>("SELECT id FROM products ORDER BY position")
            .value();
    }
    // Read apart from order(), because a right order alone would not show gaps or repeated
    // positions.
    std::vector<std::int64_t> positions() {
        return read_connection(*db)
            ->query_all<std::int64_t>("SELECT position FROM products ORDER BY position")
            .value();
    }
    bool watched(std::int64_t app) {
        return read_connection(*db)
            ->query_optional<std::int64_t>("SELECT 1 FROM watched WHERE app_id=?1", app)
            .value()
            .has_value();
    }
    std::int64_t undo_count() {
        return read_connection(*db)
            ->query_one<std::int64_t>("SELECT count(*) FROM undo_log")
            .value();
    }

    test::ProductsDb db;
};

TEST_F(ProductEditsTest, AddingAProduct) {
    auto id =
        add(NewProduct{1, 2, "app", "  Notes \u00a0", " Tag  ", "  note  ", {"us", "de", "us"}});
    auto p = get_product(*db, id).value();
    EXPECT_EQ(p.name, "Notes");
    EXPECT_EQ(p.tagline, "Tag");
    EXPECT_EQ(p.note, "  note  ");
    EXPECT_EQ(p.countries, (std::vector<std::string>{"us", "de"}));
    EXPECT_EQ(p.colour, 1) << "the first product has position 1";
    EXPECT_TRUE(watched(1) && watched(2));
    EXPECT_EQ(undo_count(), 0) << "adding logs nothing by itself";

    EXPECT_EQ(add_product(*db, app(" \t", 3)).error(), DbError::invalid("Give it a name."));
    // The message names the product that already holds the app, not the refused name Again.
    EXPECT_EQ(add_product(*db, app("Again", 1)).error(),
              DbError::invalid("Notes is already in your apps."));
    EXPECT_EQ(add_product(*db, app("Again", std::nullopt, 2)).error(),
              DbError::invalid("Notes is already in your apps."));
    // Only the App Store app is looked up when both are given; ideas do not hold apps.
    add(app("Both", 3, 2));
    add(NewProduct{std::nullopt, 4, "idea", "Idea", "", "", {"us"}});
    add(app("Held by an idea only", std::nullopt, 4));

    // The unknown kind is turned down by the database itself, hence an sql error and not an
    // invalid one with a text for the user.
    EXPECT_EQ(add_product(*db, NewProduct{std::nullopt, std::nullopt, "thing", "X", "", "", {"us"}})
                  .error()
                  .kind,
              DbErrorKind::sql);
    // The four are the first product, Both, Idea and the one held by an idea only.
    EXPECT_EQ(order().size(), 4u) << "nothing of a refused product stays";

    // Colours follow the position modulo 6.
    test::exec(*db, "UPDATE products SET position=5 WHERE id=1");
    auto sixth = add(NewProduct{std::nullopt, std::nullopt, "idea", "Sixth", "", "", {}});
    EXPECT_EQ(get_product(*db, sixth)->colour, 0);
}

TEST_F(ProductEditsTest, RenamePauseMoveAndKinds) {
    auto a = add(app("A", 1));
    auto b = add(NewProduct{std::nullopt, std::nullopt, "idea", "B", "tag", "note", {"us"}});
    auto c = add(app("C", std::nullopt, 2));

    EXPECT_EQ(rename_product(*db, a, "  ", std::nullopt, std::nullopt).error(),
              DbError::invalid("Give it a name."));
    // An absent value leaves the field alone and an empty string clears it: the tagline stays tag,
    // the note becomes empty.
    ASSERT_TRUE(rename_product(*db, b, " B2 ", std::nullopt, ""));
    auto pb = get_product(*db, b).value();
    EXPECT_EQ(pb.name, "B2");
    EXPECT_EQ(pb.tagline, "tag");
    EXPECT_EQ(pb.note, "");
    // Renaming an unknown product succeeds, unlike deleting one, which gives not_found.
    ASSERT_TRUE(rename_product(*db, 999, "x", std::nullopt, std::nullopt));

    ASSERT_TRUE(pause_product(*db, a, true));
    EXPECT_TRUE(get_product(*db, a)->paused);
    ASSERT_TRUE(pause_product(*db, a, false));
    EXPECT_FALSE(get_product(*db, a)->paused);

    // The last argument is the product to move in front of. The three start at 1, 2, 3 as a, b, c;
    // after the move all are renumbered from 0, not only the moved one.
    ASSERT_TRUE(move_product(*db, c, 1, a));
    EXPECT_EQ(order(), (std::vector<std::int64_t>{c, a, b}));
    EXPECT_EQ(positions(), (std::vector<std::int64_t>{0, 1, 2}));
    EXPECT_EQ(get_product(*db, c)->folder_id, 1);
    ASSERT_TRUE(move_product(*db, c, std::nullopt, c));
    EXPECT_EQ(order(), (std::vector<std::int64_t>{a, b, c})) << "before itself: last";
    EXPECT_FALSE(get_product(*db, c)->folder_id) << "a move without a folder takes it out";
    // An unknown product to move before is no error: the moved one goes last, and the folder is
    // still set.
    ASSERT_TRUE(move_product(*db, a, 2, 12345));
    EXPECT_EQ(order(), (std::vector<std::int64_t>{b, c, a}));
    EXPECT_EQ(get_product(*db, a)->folder_id, 2);
    auto d = add(app("D", 3));
    EXPECT_EQ(order().back(), d);
    // The highest position after renumbering is 2, so the new product gets 3.
    EXPECT_EQ(positions().back(), 3);

    // Product a is already an app, so the call succeeds and leaves its kind alone; only the idea b
    // becomes unreleased.
    ASSERT_TRUE(idea_to_unreleased(*db, a));
    EXPECT_EQ(get_product(*db, a)->kind, "app");
    ASSERT_TRUE(idea_to_unreleased(*db, b));
    EXPECT_EQ(get_product(*db, b)->kind, "unreleased");

    ASSERT_TRUE(unlink_play_app(*db, c));
    EXPECT_TRUE(get_product(*db, c)->play) << "a product with only a Google Play app keeps it";
}

TEST_F(ProductEditsTest, LinkingStoreApps) {
    auto idea = add(NewProduct{std::nullopt, std::nullopt, "idea", "Idea", "old tag", "", {"us"}});
    // Linking an App Store app to an idea makes it an app and takes over the store name, split at
    // the colon: Notes: Write Fast gives the name Notes and the tagline Write Fast, and old tag is
    // lost.
    ASSERT_TRUE(link_product_app(*db, idea, 1));
    auto p = get_product(*db, idea).value();
    EXPECT_EQ(p.kind, "app");
    EXPECT_EQ(p.name, "Notes");
    EXPECT_EQ(p.tagline, "Write Fast");
    EXPECT_EQ(p.ios->id, 1);
    EXPECT_TRUE(watched(1));

    ASSERT_TRUE(link_product_app(*db, idea, 2));
    // App 4 is called Other Play, so a name still reading Notes shows that only the first link
    // renames the product.
    ASSERT_TRUE(link_product_app(*db, idea, 4));
    p = get_product(*db, idea).value();
    EXPECT_EQ(p.play->id, 4) << "a second Google Play app replaces the first";
    EXPECT_EQ(p.name, "Notes") << "an app keeps its name";

    auto unreleased =
        add(NewProduct{std::nullopt, std::nullopt, "unreleased", "Soon", "x", "", {"us"}});
    ASSERT_TRUE(link_product_app(*db, unreleased, 3));
    // The name Plain has no second part, so the old tagline x is replaced by an empty one.
    EXPECT_EQ(get_product(*db, unreleased)->tagline, "");

    EXPECT_EQ(link_product_app(*db, idea, 99).error().kind, DbErrorKind::not_found);
    EXPECT_EQ(link_product_app(*db, 99, 1).error().kind, DbErrorKind::not_found);

    ASSERT_TRUE(unlink_play_app(*db, idea));
    p = get_product(*db, idea).value();
    EXPECT_FALSE(p.play);
    EXPECT_EQ(p.kind, "app");
    // Unlinking does not end the watching of the app.
    EXPECT_TRUE(watched(4));
}

TEST_F(ProductEditsTest, DeletingAndUndoingBringsEverythingBack) {
    auto id = add(NewProduct{1, std::nullopt, "app", "Notes", "", "", {"us", "de"}});
    auto keep = add(app("Keep", 3));
    // {0} is the product to delete and {1} the one to keep; doubled braces come out of fmt as a
    // single pair. Both products track query 1, so the delete must take only its own tracked row
    // and leave the keyword and query in use.
    test::exec(*db, fmt::format(R"sql(
INSERT INTO keywords (id,text,norm) VALUES (1,'a','a'),(2,'b','b');
INSERT INTO queries (id,keyword_id,country,platform) VALUES (1,1,'us','iphone'),(2,2,'de','ipad');
INSERT INTO tracked (product_id,query_id,note,added_at) VALUES ({0},1,'n',5),({0},2,'',6),({1},1,'',7);
INSERT INTO rivals (product_id,name,ios_app,position,created_at) VALUES ({0},'R',3,4,9);
INSERT INTO tags (id,product_id,name) VALUES (1,{0},'Brand'),(2,{1},'Other');
INSERT INTO keyword_tags VALUES (1,1),(1,2),(2,1);
INSERT INTO annotations (product_id,keyword_id,day,text) VALUES ({0},1,3,'launch');
INSERT INTO drafts (product_id,store,lang,fields,saved_at) VALUES ({0},'ios','en','{{}}',4);
INSERT INTO draft_versions (product_id,store,lang,at,fields) VALUES ({0},'ios','en',4,'{{}}');
INSERT INTO developers (store,id,name,product_id,at) VALUES ('ios','77','Acme',{0},1);
INSERT INTO alert_events (key,at,rule,product_id,event) VALUES ('k',1,'moved',{0},'{{}}');
)sql",
                                id, keep));
    const char* tables[] = {"products",     "product_countries", "rivals", "tracked",       "tags",
                            "keyword_tags", "annotations",       "drafts", "draft_versions"};
    std::map<std::string, std::vector<std::string>> before;
    // The dumps include the rows of the kept product, so the comparison after the undo also
    // catches rows that were doubled or changed there.
    for (const char* t : tables)
        before[t] = test::dump(*db, t);

    EXPECT_EQ(delete_product(*db, 999).error().kind, DbErrorKind::not_found);
    EXPECT_EQ(undo_count(), 0);
    auto entry = delete_product(*db, id);
    ASSERT_TRUE(entry) << db_error_text(entry.error());
    EXPECT_EQ(get_product(*db, id).error().kind, DbErrorKind::not_found);
    // Two of the three links belong to tag 1 and go with its product; the one left belongs to the
    // other product's tag.
    EXPECT_EQ(test::dump(*db, "keyword_tags").size(), 1u);
    auto list = undo_list(*db).value();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].label, "Deleted Notes");
    EXPECT_EQ(list[0].by, "you");

    ASSERT_TRUE(apply_undo(*db, *entry));
    for (const char* t : tables)
        EXPECT_EQ(test::dump(*db, t), before[t]) << t;
    EXPECT_TRUE(test::dump(*db, "developers").empty()) << "followed developers stay deleted";
    EXPECT_TRUE(test::dump(*db, "alert_events").empty());
}

TEST_F(ProductEditsTest, CountriesAddedAndRemovedWithUndo) {
    auto id = add(NewProduct{1, std::nullopt, "app", "Notes", "", "", {"us"}});
    EXPECT_EQ(remove_product_country(*db, id, "us").error(),
              DbError::invalid("Keep at least one country."));
    // An unknown product gets this same message rather than not_found: it has no second country to
    // keep.
    EXPECT_EQ(remove_product_country(*db, 999, "us").error(),
              DbError::invalid("Keep at least one country."));
    ASSERT_TRUE(
        add_countries_to_product(*db, id, std::vector<core::CountryCode>{"de", "fr", "us"}));
    // The new countries go after the existing one in the order given, and us is not added again.
    EXPECT_EQ(get_product(*db, id)->countries, (std::vector<std::string>{"us", "de", "fr"}));

    test::exec(*db, fmt::format(R"sql(
INSERT INTO keywords (id,text,norm) VALUES (1,'a','a');
INSERT INTO queries (id,keyword_id,country,platform) VALUES (1,1,'us','iphone'),(2,1,'de','iphone'),(3,1,'de','ipad');
INSERT INTO tracked (product_id,query_id,added_at) VALUES ({0},1,1),({0},2,1),({0},3,1);
)sql",
                                id));
    const auto countries_before = test::dump(*db, "product_countries");
    const auto tracked_before = test::dump(*db, "tracked");

    // A country the product does not have changes and logs nothing.
    EXPECT_EQ(remove_product_country(*db, id, "it").error().kind, DbErrorKind::not_found);
    EXPECT_EQ(undo_count(), 0);

    auto entry = remove_product_country(*db, id, *core::CountryCode::from("DE"));  // any case
    ASSERT_TRUE(entry) << db_error_text(entry.error());
    EXPECT_EQ(get_product(*db, id)->countries, (std::vector<std::string>{"us", "fr"}));
    // Two of the three tracked queries are for de, on iphone and ipad, so one row is left.
    // Removing a country takes its tracking along on all devices.
    EXPECT_EQ(test::dump(*db, "tracked").size(), 1u);
    EXPECT_EQ(undo_list(*db).value()[0].label, "Removed Germany");
    ASSERT_TRUE(apply_undo(*db, *entry));
    EXPECT_EQ(test::dump(*db, "product_countries"), countries_before);
    EXPECT_EQ(test::dump(*db, "tracked"), tracked_before);
}

TEST_F(ProductEditsTest, AdditionByAnAiTool) {
    auto id = add(app("Notes", 1));
    EXPECT_EQ(log_product_added(*db, 999, "Claude").error().kind, DbErrorKind::not_found);
    // The product already exists; this only writes the undo entry that add_product leaves out,
    // with the given name as its author. Applying that entry deletes the product and its
    // countries.
    auto entry = log_product_added(*db, id, "Claude");
    ASSERT_TRUE(entry);
    auto list = undo_list(*db).value();
    EXPECT_EQ(list[0].label, "Added Notes");
    EXPECT_EQ(list[0].by, "Claude");
    ASSERT_TRUE(apply_undo(*db, *entry));
    EXPECT_EQ(get_product(*db, id).error().kind, DbErrorKind::not_found);
    EXPECT_TRUE(test::dump(*db, "product_countries").empty());
}

}  // namespace
}  // namespace velmora::db
