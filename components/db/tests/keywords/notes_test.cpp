/*
 * Checks adding, editing and deleting notes, and which of these steps can be undone. Each test
 * writes through the notes functions, then reads the annotations and undo_log tables directly.
 * Undo is run with apply_undo on the id of a log entry.
 */
#include "velmora/db/keywords/notes.hpp"

#include <gtest/gtest.h>

#include "keyword_store_fixture.hpp"
#include "velmora/db/foundation/undo.hpp"

namespace velmora::db {
namespace {

class NotesTest : public testing_support::KeywordStoreTest {
  protected:
    std::int64_t product = add_product("App");
};

TEST_F(NotesTest, AddTrimsTheTextAndRefusesAnEmptyOne) {
    // Blanks and line ends go from both ends only; the line break and the indent inside the text
    // stay.
    auto id =
        add_note(db(), product, std::nullopt, today, " \t New screenshots\n  today \r\n", "you");
    ASSERT_TRUE(id);
    EXPECT_EQ(scalar<std::string>("SELECT text FROM annotations WHERE id=?1", *id),
              "New screenshots\n  today");
    // A note added by "you" leaves no undo entry.
    EXPECT_EQ(undo_count(), 0);
    EXPECT_EQ(add_note(db(), product, std::nullopt, today, " \n ", "you").error(),
              DbError::invalid("Write something first."));
    EXPECT_EQ(add_note(db(), 999, std::nullopt, today, "x", "you").error(), DbError::not_found());
    EXPECT_EQ(add_note(db(), product, 999, today, "x", "you").error(), DbError::not_found());
    EXPECT_EQ(scalar<std::int64_t>("SELECT count(*) FROM annotations"), 1);
}

TEST_F(NotesTest, NotesByAnAiClientCanBeUndone) {
    // The author is compared exactly: "You" with a capital is not the user's own "you", so its
    // note gets an undo entry as well.
    for (const std::string by : {"Claude", "You"}) {
        auto id = add_note(db(), product, std::nullopt, today, "from " + by, by);
        ASSERT_TRUE(id);
        EXPECT_EQ(
            scalar<std::string>("SELECT label||'/'||by FROM undo_log ORDER BY id DESC LIMIT 1"),
            "Added a note/" + by);
        ASSERT_TRUE(apply_undo(db(), scalar<std::int64_t>("SELECT max(id) FROM undo_log")));
        EXPECT_EQ(scalar<std::int64_t>("SELECT count(*) FROM annotations WHERE id=?1", *id), 0);
    }
}

TEST_F(NotesTest, EditAndDeleteWithUndo) {
    exec("INSERT INTO keywords (text,norm) VALUES ('k','k')");
    const auto keyword = scalar<std::int64_t>("SELECT id FROM keywords");
    auto id = add_note(db(), product, keyword, today, "first", "Claude").value();
    // Unlike adding, editing accepts a blank text and stores it as empty.
    ASSERT_TRUE(edit_note(db(), id, today - 3, "  "));
    EXPECT_EQ(scalar<std::string>("SELECT text FROM annotations WHERE id=?1", id), "");
    // Editing an unknown note succeeds without doing anything, where adding to an unknown product
    // is an error.
    EXPECT_TRUE(edit_note(db(), 999, today, "nothing"));

    ASSERT_TRUE(edit_note(db(), id, today - 3, "second"));
    auto undo = delete_note(db(), id);
    ASSERT_TRUE(undo);
    // The log names who deleted the note, not the other client that wrote it.
    EXPECT_EQ(scalar<std::string>("SELECT label||'/'||by FROM undo_log WHERE id=?1", *undo),
              "Deleted a note/you");
    ASSERT_TRUE(apply_undo(db(), *undo));
    // Undo brings the note back under its old id with the edited day and text, and with its
    // keyword and first author.
    EXPECT_EQ(
        scalar<std::string>(
            "SELECT day||' '||text||' '||keyword_id||' '||by FROM annotations WHERE id=?1", id),
        std::to_string(today - 3) + " second " + std::to_string(keyword) + " Claude");

    // Deleting a note that does not exist still succeeds and returns a log entry.
    auto nothing = delete_note(db(), 999);
    ASSERT_TRUE(nothing);
    EXPECT_EQ(scalar<std::string>("SELECT label FROM undo_log WHERE id=?1", *nothing),
              "Deleted a note");
}

}  // namespace
}  // namespace velmora::db
