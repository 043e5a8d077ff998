#include "velmora/db/foundation/row_ids.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>

#include "products_fixture.hpp"
#include "velmora/db/foundation/undo.hpp"
#include "velmora/db/keywords/notes.hpp"
#include "velmora/db/keywords/tags.hpp"
#include "velmora/db/keywords/tracked.hpp"
#include "velmora/db/library/competitors.hpp"
#include "velmora/db/library/folder_edits.hpp"
#include "velmora/db/library/product_edits.hpp"

namespace velmora::db {
namespace {

class RowIdsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::exec(*db, R"sql(
INSERT INTO apps (id,store,key,name,seen_at) VALUES (1,'ios','100','Mine',1),
  (2,'ios','200','Rival A',1),(3,'ios','300','Rival B',1),(4,'ios','400','Rival C',1);
)sql");
        product = add_product(*db, NewProduct{1, {}, "app", "Mine", "", "", {"us"}}).value();
    }

    std::int64_t count(const std::string& table, std::int64_t id) {
        auto r = read_connection(*db);
        return r
            ->query_one<std::int64_t>(fmt::format("SELECT count(*) FROM {} WHERE id=?1", table), id)
            .value_or(-1);
    }

    test::ProductsDb db;
    std::int64_t product = 0;
};

// For each table an undo entry can put rows back into: add two rows, delete the newest with an
// undo entry, add another row; the new row must not take the deleted row's id, and undoing the
// deletion must bring that row back beside the new one.
TEST_F(RowIdsTest, ANewRowNeverTakesTheIdOfARowWhoseDeletionCanBeUndone) {
    struct Case {
        const char* table;
        std::function<std::int64_t(int)> add;              // the n-th row of the case
        std::function<std::int64_t(std::int64_t)> remove;  // answers the undo entry
    };
    const std::vector<core::CountryCode> us = {"us"};
    const Case cases[] = {
        {"tracked",
         [&](int n) {
             const std::vector<std::string> texts = {fmt::format("keyword {}", n)};
             return track_keywords(*db, product, texts, us, core::Platform::iphone, "you")
                 .value()
                 .tracked.at(0);
         },
         [&](std::int64_t id) {
             return untrack_keywords(*db, std::vector<std::int64_t>{id}, "you").value();
         }},
        {"products",
         [&](int n) {
             return add_product(*db,
                                NewProduct{{}, {}, "idea", fmt::format("Idea {}", n), "", "", us})
                 .value();
         },
         [&](std::int64_t id) { return delete_product(*db, id).value(); }},
        {"rivals", [&](int n) { return add_rival(*db, product, 2 + n, "you").value(); },
         [&](std::int64_t id) { return delete_rival(*db, id, "you").value(); }},
        {"folders", [&](int n) { return add_folder(*db, fmt::format("Folder {}", n)).value(); },
         [&](std::int64_t id) { return delete_folder(*db, id).value(); }},
        {"tags", [&](int n) { return add_tag(*db, product, fmt::format("tag {}", n)).value(); },
         [&](std::int64_t id) { return delete_tag(*db, id).value(); }},
        {"annotations",
         [&](int n) {
             return add_note(*db, product, std::nullopt, 20'000, fmt::format("note {}", n), "you")
                 .value();
         },
         [&](std::int64_t id) { return delete_note(*db, id).value(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        const auto first = c.add(0);
        const auto newest = c.add(1);
        const auto undo = c.remove(newest);
        EXPECT_EQ(count(c.table, newest), 0);
        const auto later = c.add(2);
        EXPECT_NE(later, newest);
        EXPECT_GT(later, newest);
        auto undone = apply_undo(*db, undo);
        ASSERT_TRUE(undone) << db_error_text(undone.error());
        EXPECT_EQ(count(c.table, first), 1);
        EXPECT_EQ(count(c.table, newest), 1);
        EXPECT_EQ(count(c.table, later), 1);
    }
    // The folder put back has its own name; the one added meanwhile keeps its own.
    auto r = read_connection(*db);
    EXPECT_EQ(r->query_all<std::string>("SELECT name FROM folders ORDER BY id").value(),
              (std::vector<std::string>{"Folder 0", "Folder 1", "Folder 2"}));
}

TEST_F(RowIdsTest, TheMarkStartsAbovePendingUndoEntriesAndOnlyMovesOn) {
    const auto a = add_folder(*db, "A").value();
    const auto b = add_folder(*db, "B").value();
    const auto undo = delete_folder(*db, b).value();
    // A database from before the mark: the pending entry still keeps the deleted id free.
    test::exec(*db, "DELETE FROM settings WHERE key LIKE 'row_id_mark:%'");
    const auto c = add_folder(*db, "C").value();
    EXPECT_GT(c, b);
    ASSERT_TRUE(apply_undo(*db, undo));

    // Rows that came in some other way (a higher id than the mark) are stepped over too.
    test::exec(*db, fmt::format("INSERT INTO folders (id,name) VALUES ({},'raw')", c + 10));
    const auto d = add_folder(*db, "D").value();
    EXPECT_EQ(d, c + 11);
    EXPECT_GT(d, a);

    // A failed write takes its id back with it.
    auto w = db->lock_writer();
    WriteTx tx(*w);
    ASSERT_TRUE(w->execute("BEGIN IMMEDIATE"));
    EXPECT_EQ(new_row_id(tx, "folders").value(), d + 1);
    ASSERT_TRUE(w->execute("ROLLBACK"));
    ASSERT_TRUE(w->execute("BEGIN IMMEDIATE"));
    EXPECT_EQ(new_row_id(tx, "folders").value(), d + 1);
    EXPECT_EQ(new_row_id(tx, "folders").value(), d + 2);
    ASSERT_TRUE(w->execute("ROLLBACK"));

    // Only the tables an undo entry can put rows back into take ids this way.
    auto other = new_row_id(tx, "apps");
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().kind, DbErrorKind::sql);
    ASSERT_TRUE(
        w->execute("INSERT INTO settings VALUES ('row_id_mark:tags','9223372036854775807')"));
    auto full = new_row_id(tx, "tags");
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().kind, DbErrorKind::invalid);
}

}  // namespace
}  // namespace velmora::db
