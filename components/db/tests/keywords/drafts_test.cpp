/*
 * Drives drafts of named text fields through a test database. A save replaces the current draft of
 * one product, store and language, while explicit saves and suggestions can also add a row to
 * draft_versions. The tests compare the current draft with that history through the read functions
 * and through direct SQL. Save times come from the fixture's clock, which stands still until a
 * test advances it.
 */
#include "velmora/db/keywords/drafts.hpp"

#include <gtest/gtest.h>

#include "keyword_store_fixture.hpp"

namespace velmora::db {
namespace {

using core::Store;

class DraftsTest : public testing_support::KeywordStoreTest {
  protected:
    std::int64_t versions() { return scalar<std::int64_t>("SELECT count(*) FROM draft_versions"); }
    // The base fixture is fully constructed before this initializer runs, so add_product already
    // has its database.
    std::int64_t product = add_product("App");
};

TEST(DraftFields, StoredTextIsCompactSortedAndEscapesOnlyWhatJsonNeeds) {
    const DraftFields fields{{"subtitle", "Tab\there \"quoted\" \\ ünïcødé"}, {"name", "Fit"}};
    // The tab, the quotes and the backslash come out escaped, the accented letters stay as plain
    // UTF-8, and name moves ahead of subtitle although it was given second.
    EXPECT_EQ(draft_fields_text(fields).value(),
              R"({"name":"Fit","subtitle":"Tab\there \"quoted\" \\ ünïcødé"})");
}

TEST_F(DraftsTest, OnlyExplicitSavesWithNewFieldsAddAVersion) {
    const DraftFields one{{"name", "One"}};
    ASSERT_TRUE(store_draft(db(), product, Store::ios, "en", one, false));
    clock().advance(std::chrono::seconds(5));
    // The last argument marks an explicit save. With false the draft is overwritten and the save
    // time returned, but the history stays empty.
    auto at = store_draft(db(), product, Store::ios, "en", {{"name", "Two"}}, false);
    ASSERT_TRUE(at);
    EXPECT_EQ(*at, noon + 5);
    EXPECT_EQ(versions(), 0);
    auto draft = read_draft(db(), product, Store::ios, "en").value();
    EXPECT_EQ(draft.fields, (DraftFields{{"name", "Two"}}));
    EXPECT_EQ(draft.saved_at, noon + 5);

    // The first explicit save always adds one, also with the fields already stored.
    ASSERT_TRUE(store_draft(db(), product, Store::ios, "en", {{"name", "Two"}}, true));
    ASSERT_TRUE(store_draft(db(), product, Store::ios, "en", {{"name", "Two"}}, true));
    EXPECT_EQ(versions(), 1);
    // A suggestion with the next save's fields does not stop that save's version.
    const DraftFields three{{"subtitle", "S"}, {"name", "Three"}};
    ASSERT_TRUE(suggest_draft(db(), product, Store::ios, "en", three, "shorter", "Claude"));
    // The newest version is now the suggestion with these same fields. The save must be compared
    // with saved versions alone, or it would be skipped: one earlier save, one suggestion and this
    // save make 3.
    ASSERT_TRUE(store_draft(db(), product, Store::ios, "en",
                            DraftFields{{"name", "Three"}, {"subtitle", "S"}}, true));
    EXPECT_EQ(versions(), 3);

    auto list = draft_versions(db(), product, Store::ios, "en").value();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].state, "saved");
    EXPECT_EQ(list[0].fields, three);
    EXPECT_EQ(list[1].state, "suggested");
    EXPECT_EQ(list[1].by, "Claude");
    EXPECT_EQ(list[1].reason, "shorter");
}

TEST_F(DraftsTest, TooLongFieldsAreRefused) {
    // {"d":"…"} is 8 bytes around the text.
    const std::string fits(100'000 - 8, 'x');
    EXPECT_TRUE(store_draft(db(), product, Store::play, "de", {{"d", fits}}, true));
    // The limit applies to the whole JSON text, not to the field: 100,000 bytes pass and 100,001
    // are refused, before a version is added.
    EXPECT_EQ(store_draft(db(), product, Store::play, "de", {{"d", fits + "x"}}, true).error(),
              DbError::invalid("That text is too long."));
    EXPECT_EQ(versions(), 1);
    EXPECT_TRUE(store_draft(db(), 999, Store::ios, "en", {}, false).error().is(DbErrorKind::sql));
}

TEST_F(DraftsTest, ReadingWhatIsNotThere) {
    // A draft that was never saved is no error: the reply repeats the store and language asked
    // for, with no fields and no save time.
    auto draft = read_draft(db(), product, Store::play, "fr").value();
    EXPECT_EQ(draft.store, Store::play);
    EXPECT_EQ(draft.lang, "fr");
    EXPECT_FALSE(draft.saved_at);
    EXPECT_TRUE(draft.fields.empty());

    // Written by SQL because the stored text must be valid JSON of the wrong shape, an array where
    // named fields belong.
    exec(
        "INSERT INTO drafts (product_id,store,lang,fields,saved_at) VALUES (?1,'ios','xx','[1]',0)",
        product);
    EXPECT_TRUE(read_draft(db(), product, Store::ios, "xx").error().is(DbErrorKind::json));
}

TEST_F(DraftsTest, VersionListAndMarks) {
    for (int i = 0; i < 120; ++i) {
        ASSERT_TRUE(
            suggest_draft(db(), product, Store::ios, "en", {{"n", std::to_string(i)}}, "", "AI"));
    }
    exec("UPDATE draft_versions SET state='dismissed' WHERE id>110");
    // The ids run from 1 to 120 and the ten newest are dismissed. A full 100 rows, 110 down to 11,
    // shows that dismissed versions are left out before the limit is applied; otherwise 90 would
    // remain.
    auto list = draft_versions(db(), product, Store::ios, "en").value();
    ASSERT_EQ(list.size(), 100u);
    EXPECT_EQ(list.front().id, 110);
    EXPECT_EQ(list.back().id, 11);

    ASSERT_TRUE(store_draft(db(), product, Store::ios, "en", {{"n", "saved"}}, true));
    const auto saved = scalar<std::int64_t>("SELECT id FROM draft_versions WHERE state='saved'");
    EXPECT_EQ(mark_draft_version(db(), saved, "saved").error(), DbError::invalid("state"));
    EXPECT_EQ(mark_draft_version(db(), saved, "Used").error(), DbError::invalid("state"));
    // Marking a saved version succeeds but changes nothing, so a save can't be dismissed from the
    // history. An unknown id, as in the last check, is accepted in the same quiet way.
    ASSERT_TRUE(mark_draft_version(db(), saved, "dismissed"));
    EXPECT_EQ(scalar<std::string>("SELECT state FROM draft_versions WHERE id=?1", saved), "saved");
    ASSERT_TRUE(mark_draft_version(db(), 5, "used"));
    EXPECT_EQ(scalar<std::string>("SELECT state FROM draft_versions WHERE id=5"), "used");
    EXPECT_TRUE(mark_draft_version(db(), 9999, "used"));
}

TEST_F(DraftsTest, LanguagesMostRecentlySavedFirst) {
    ASSERT_TRUE(store_draft(db(), product, Store::ios, "en", {}, false));
    clock().advance(std::chrono::seconds(1));
    ASSERT_TRUE(store_draft(db(), product, Store::play, "de", {}, false));
    clock().advance(std::chrono::seconds(1));
    using Langs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(draft_langs(db(), product).value(), (Langs{{"play", "de"}, {"ios", "en"}}));
    // Saving the same store and language again moves its entry to the front instead of adding a
    // second one. The clock was advanced first, so this save is later than the German one.
    ASSERT_TRUE(store_draft(db(), product, Store::ios, "en", {{"a", "b"}}, false));
    EXPECT_EQ(draft_langs(db(), product).value(), (Langs{{"ios", "en"}, {"play", "de"}}));
}

}  // namespace
}  // namespace velmora::db
