/*
 * Adds, renames and deletes the folders that group products, and undoes deletions. Deleting a
 * folder keeps its products, clears their folder and returns the id of an undo entry. Applying
 * that entry restores the folder row and puts it back on the products that were in it. Products
 * may be edited or deleted in between, so much of the code checks that undo touches nothing but
 * the folder link.
 */
#include "velmora/db/library/folder_edits.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "products_fixture.hpp"
#include "velmora/db/foundation/undo.hpp"
#include "velmora/db/library/library.hpp"
#include "velmora/db/library/product_edits.hpp"

namespace velmora::db {
namespace {

TEST(FolderEdits, AddRenameAndPositions) {
    test::ProductsDb db;
    // Names are trimmed before they are checked, so one made of white space counts as empty.
    EXPECT_EQ(add_folder(*db, " \n").error(), DbError::invalid("Give it a name."));
    auto a = add_folder(*db, "  Work ");
    auto b = add_folder(*db, "Home");
    ASSERT_TRUE(a && b);
    auto r = read_connection(*db);
    EXPECT_EQ(r->query_one<std::string>("SELECT name FROM folders WHERE id=?1", *a).value(),
              "Work");
    EXPECT_EQ(r->query_one<std::int64_t>("SELECT position FROM folders WHERE id=?1", *a).value(),
              1);
    EXPECT_EQ(r->query_one<std::int64_t>("SELECT position FROM folders WHERE id=?1", *b).value(),
              2);

    EXPECT_EQ(rename_folder(*db, *a, "").error(), DbError::invalid("Give it a name."));
    ASSERT_TRUE(rename_folder(*db, *a, " Job  "));
    // Renaming a folder that does not exist succeeds and changes nothing, whereas deleting one is
    // an error.
    ASSERT_TRUE(rename_folder(*db, 999, "Nothing"));
    EXPECT_EQ(load_library(*db)->folders, (std::vector<Folder>{{*a, "Job"}, {*b, "Home"}}));

    ASSERT_TRUE(delete_folder(*db, *b));
    auto c = add_folder(*db, "Again");
    // Deleting the last folder frees its position: Job holds 1, so the new folder gets 2 again,
    // not 3.
    EXPECT_EQ(r->query_one<std::int64_t>("SELECT position FROM folders WHERE id=?1", *c).value(),
              2);
}

TEST(FolderEdits, DeleteKeepsProductsAndUndoPutsThemBack) {
    test::ProductsDb db;
    auto folder = add_folder(*db, "Work").value();
    // Three products lie in the folder. The fourth is outside it and must stay outside after the
    // undo.
    test::exec(*db, fmt::format(R"sql(
INSERT INTO products (id,kind,name,folder_id,position,created_at) VALUES
  (1,'app','One',{0},1,10),(2,'idea','Two',{0},2,11),(3,'idea','Three',{0},3,12),(4,'idea','Out',NULL,4,13);
)sql",
                                folder));
    // The whole row is kept for comparison, so undo has to restore the folder under its old id and
    // position, not create a similar one.
    const auto folders_before = test::dump(*db, "folders");
    auto entry = delete_folder(*db, folder);
    ASSERT_TRUE(entry);
    auto lib = load_library(*db).value();
    EXPECT_TRUE(lib.folders.empty());
    ASSERT_EQ(lib.products.size(), 4u);
    for (const auto& p : lib.products)
        EXPECT_FALSE(p.folder_id);
    EXPECT_EQ(undo_list(*db).value()[0].label, "Deleted a folder");

    // Later edits of the products stay.
    test::exec(*db, "UPDATE products SET position=9, paused=1, tagline='new' WHERE id=2");
    ASSERT_TRUE(apply_undo(*db, *entry));
    EXPECT_EQ(test::dump(*db, "folders"), folders_before);
    auto r = read_connection(*db);
    auto rows =
        r->query_all<std::int64_t, std::optional<std::int64_t>, std::int64_t, bool, std::string>(
             "SELECT id,folder_id,position,paused,tagline FROM products ORDER BY id")
            .value();
    using Row =
        std::tuple<std::int64_t, std::optional<std::int64_t>, std::int64_t, bool, std::string>;
    // Product 2 gets its folder back and keeps the position, pause and tagline set after the
    // deletion. An undo that restored whole product rows would lose those edits.
    EXPECT_EQ(rows, (std::vector<Row>{{1, folder, 1, false, ""},
                                      {2, folder, 9, true, "new"},
                                      {3, folder, 3, false, ""},
                                      {4, std::nullopt, 4, false, ""}}));
}

TEST(FolderEdits, UndoGivesTheFolderBackOnlyToProductsThatStillExist) {
    test::ProductsDb db;
    auto folder = add_folder(*db, "Work").value();
    test::exec(*db, fmt::format(R"sql(
INSERT INTO products (id,kind,name,folder_id,position,created_at) VALUES
  (1,'idea','One',{0},1,10),(2,'idea','Two',{0},2,11),(3,'idea','Three',{0},3,12);
)sql",
                                folder));
    auto entry = delete_folder(*db, folder);
    ASSERT_TRUE(entry);
    // Rename one and change its kind, delete the other two; id 2 is taken again by a product
    // added later in some other way than the storage functions (which never reuse an id), and
    // that product was never in the folder.
    ASSERT_TRUE(rename_product(*db, 1, "Renamed", std::string("tag"), std::nullopt));
    ASSERT_TRUE(idea_to_unreleased(*db, 1));
    ASSERT_TRUE(delete_product(*db, 2));
    ASSERT_TRUE(delete_product(*db, 3));
    db.clock.advance(std::chrono::seconds(60));
    NewProduct later;
    later.kind = "idea";
    later.name = "Later";
    auto added = add_product(*db, later);
    ASSERT_TRUE(added) << db_error_text(added.error());
    // Product 1 is the only one left, yet the new id is 4, because the ids of the deleted products
    // 2 and 3 are not handed out again.
    EXPECT_EQ(*added, 4);
    ASSERT_TRUE(delete_product(*db, *added));
    // Raw SQL is the way to get id 2 back into use. The row has another creation time and name
    // than the deleted product, so matching on the id alone would wrongly put it in the folder.
    test::exec(*db,
               "INSERT INTO products (id,kind,name,position,created_at) VALUES "
               "(2,'idea','New',4,1750000060)");

    ASSERT_TRUE(apply_undo(*db, *entry));
    auto lib = load_library(*db).value();
    EXPECT_EQ(lib.folders, (std::vector<Folder>{{folder, "Work"}}));
    auto r = read_connection(*db);
    using Row = std::tuple<std::int64_t, std::string, std::string, std::string,
                           std::optional<std::int64_t>>;
    // Product 1 is back in the folder with its edits intact, the new product 2 has none, and the
    // deleted product 3 is not brought back.
    EXPECT_EQ((r->query_all<std::int64_t, std::string, std::string, std::string,
                            std::optional<std::int64_t>>(
                    "SELECT id,kind,name,tagline,folder_id FROM products ORDER BY id")
                   .value()),
              (std::vector<Row>{{1, "unreleased", "Renamed", "tag", folder},
                                {2, "idea", "New", "", std::nullopt}}));
}

TEST(FolderEdits, DeletingAnEmptyOrMissingFolder) {
    test::ProductsDb db;
    auto folder = add_folder(*db, "Empty").value();
    // A folder without products still gets an undo entry, and applying it brings the folder back.
    auto entry = delete_folder(*db, folder);
    ASSERT_TRUE(entry);
    ASSERT_TRUE(apply_undo(*db, *entry));
    EXPECT_EQ(load_library(*db)->folders.size(), 1u);
    // Counted after the undo, so that entries from the earlier steps do not affect the comparison.
    const auto entries = undo_list(*db).value().size();
    EXPECT_EQ(delete_folder(*db, 999).error(), DbError::not_found());
    EXPECT_EQ(undo_list(*db).value().size(), entries) << "a missing folder logs nothing";
}

}  // namespace
}  // namespace velmora::db
