/*
 * Exercises tags from creation to undo against a store that the fixture fills with two products
 * and a few tracked keywords. A tag belongs to a product and is attached to a keyword, while
 * callers pass tracked row ids, so tests tag through one row and read through another. Names,
 * attachments and undo entries are read back with direct SQL next to the results of the calls.
 * Calls that can be undone return or log an entry, which apply_undo then plays back.
 */
#include "velmora/db/keywords/tags.hpp"

#include <gtest/gtest.h>

#include "keyword_store_fixture.hpp"
#include "velmora/db/foundation/undo.hpp"
#include "velmora/db/keywords/tracked.hpp"

namespace velmora::db {
namespace {

using core::Platform;
using Texts = std::vector<std::string>;
using Ids = std::vector<std::int64_t>;

class TagsTest : public testing_support::KeywordStoreTest {
  protected:
    // The keyword alpha is tracked twice, in us on iphone and in gb on ipad, which lets tests tell
    // a keyword from its rows. Calling value() on the results assumes that the setup calls
    // succeeded.
    TagsTest() {
        product = add_product("App");
        other = add_product("Other");
        auto us = track_keywords(db(), product, Texts{"alpha", "beta", "gamma"},
                                 std::vector<core::CountryCode>{"us"}, Platform::iphone, "you");
        us_rows = us.value().tracked;
        auto more = track_keywords(db(), product, Texts{"alpha"},
                                   std::vector<core::CountryCode>{"gb"}, Platform::ipad, "you");
        alpha_gb = more.value().tracked.at(0);
    }

    // The names of the tags of the product's keyword with this tracked row.
    std::vector<std::string> tags_of(std::int64_t tracked) {
        // The path runs from the tracked row over its query to the keyword, and from there to the
        // tags. Two rows with the same keyword thus give the same names, whatever their country or
        // device.
        auto reader = read_connection(db());
        auto rows = reader->query_all<std::string>(
            "SELECT g.name FROM tracked t JOIN queries q ON q.id=t.query_id JOIN keyword_tags kt "
            "ON "
            "kt.keyword_id=q.keyword_id JOIN tags g ON g.id=kt.tag_id WHERE t.id=?1 ORDER BY "
            "g.name",
            tracked);
        return rows.value();
    }

    std::int64_t product = 0, other = 0, alpha_gb = 0;
    // Follows the order of the texts in the constructor: 0 is alpha, 1 is beta, 2 is gamma.
    Ids us_rows;
};

TEST_F(TagsTest, AddTagTrimsChecksLengthAndFindsExistingNamesIgnoringAsciiCase) {
    auto brand = add_tag(db(), product, "brand");
    ASSERT_TRUE(brand);
    // Finding the existing tag returns its id and leaves the stored spelling as it was first
    // written.
    EXPECT_EQ(add_tag(db(), product, "  Brand\t").value(), *brand);
    EXPECT_EQ(scalar<std::string>("SELECT name FROM tags WHERE id=?1", *brand), "brand");
    // Names are matched within one product, so the same name under another product is a separate
    // tag.
    EXPECT_NE(add_tag(db(), other, "brand").value(), *brand);
    // Only ASCII letters fold.
    EXPECT_NE(add_tag(db(), product, "Ärger").value(), add_tag(db(), product, "ärger").value());

    // Each of these letters takes two bytes in UTF-8. Forty of them are 80 bytes and still pass,
    // so the limit counts characters, and the forty-first is refused.
    std::string forty;
    for (int i = 0; i < 40; ++i)
        forty += "é";
    EXPECT_TRUE(add_tag(db(), product, forty));
    for (const std::string& bad : {forty + "é", std::string("   ")}) {
        EXPECT_EQ(add_tag(db(), product, bad).error(),
                  DbError::invalid("A tag has 1 to 40 characters."));
    }
    EXPECT_EQ(add_tag(db(), 999, "x").error(), DbError::not_found());
}

TEST_F(TagsTest, ATagHoldsForTheKeywordEverywhereAndCountsTrackedKeywordsOnly) {
    const auto tag = add_tag(db(), product, "seo").value();
    // The id 999 names no tracked row; it is passed over and the call still succeeds for alpha and
    // beta.
    ASSERT_TRUE(set_keyword_tag(db(), tag, Ids{us_rows[0], us_rows[1], 999}, true));
    EXPECT_EQ(tags_of(alpha_gb), Texts{"seo"});
    // Three tracked rows carry the tag: alpha in us, alpha in gb and beta in us. The count is 2
    // because it counts keywords, not rows.
    EXPECT_EQ(product_tags(db(), product).value(), (std::vector<Tag>{{tag, "seo", 2}}));

    // Untracking alpha in both places drops the count; tracking it again brings it back.
    auto undo = untrack_keywords(db(), Ids{us_rows[0], alpha_gb}, "you").value();
    EXPECT_EQ(product_tags(db(), product).value()[0].count, 1);
    ASSERT_TRUE(apply_undo(db(), undo));
    EXPECT_EQ(product_tags(db(), product).value()[0].count, 2);

    // Detaching through the gb row removes it for the us row too.
    ASSERT_TRUE(set_keyword_tag(db(), tag, Ids{alpha_gb}, false));
    EXPECT_TRUE(tags_of(us_rows[0]).empty());

    // An unknown tag id fails the whole call, unlike an unknown row id, which is skipped.
    auto missing_tag = set_keyword_tag(db(), 999, Ids{us_rows[2], us_rows[0]}, true);
    ASSERT_FALSE(missing_tag);
    EXPECT_EQ(missing_tag.error(), DbError::not_found());
    EXPECT_EQ(tags_of(us_rows[1]), Texts{"seo"});
}

TEST_F(TagsTest, TagsAreOrderedByNameWithoutAsciiCase) {
    // Beta is created first and its capital B also sorts before a small a by bytes. Neither
    // creation order nor plain byte order would give the expected result.
    const auto beta = add_tag(db(), product, "Beta").value();
    const auto alpha = add_tag(db(), product, "alpha").value();
    auto tags = product_tags(db(), product).value();
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[0].id, alpha);
    EXPECT_EQ(tags[1].id, beta);
}

TEST_F(TagsTest, RenameChangesTheNameOrMergesIntoTheTagOfThatName) {
    const auto brand = add_tag(db(), product, "brand").value();
    const auto seo = add_tag(db(), product, "seo").value();
    ASSERT_TRUE(set_keyword_tag(db(), brand, Ids{us_rows[0]}, true));
    ASSERT_TRUE(set_keyword_tag(db(), seo, Ids{us_rows[0], us_rows[1]}, true));

    const auto entries = undo_count();
    // The new name matches the tag itself when case is ignored. This must count as a respelling,
    // not as a merge of the tag into itself, and it logs no undo entry.
    ASSERT_TRUE(rename_tag(db(), brand, "BRAND"));
    EXPECT_EQ(scalar<std::string>("SELECT name FROM tags WHERE id=?1", brand), "BRAND");
    EXPECT_EQ(undo_count(), entries);
    // A rename takes 60 characters, while add_tag stops at 40.
    ASSERT_TRUE(rename_tag(db(), brand, std::string(60, 'b')));
    ASSERT_TRUE(rename_tag(db(), brand, "Brand"));

    // The trimmed name matches the other tag, so seo is merged into it and its row disappears. The
    // target keeps its own spelling "Brand". Alpha carried both tags before, so the merge also has
    // to cope with an attachment that the target already has.
    ASSERT_TRUE(rename_tag(db(), seo, " brand "));
    EXPECT_EQ(scalar<std::int64_t>("SELECT count(*) FROM tags WHERE id=?1", seo), 0);
    EXPECT_EQ(scalar<std::string>("SELECT name FROM tags WHERE id=?1", brand), "Brand");
    EXPECT_EQ(tags_of(us_rows[1]), Texts{"Brand"});
    EXPECT_EQ(undo_count(), entries + 1);
    const auto undo = scalar<std::int64_t>("SELECT max(id) FROM undo_log");
    EXPECT_EQ(scalar<std::string>("SELECT label FROM undo_log WHERE id=?1", undo),
              "Merged the tag seo");
    ASSERT_TRUE(apply_undo(db(), undo));
    EXPECT_EQ(scalar<std::string>("SELECT name FROM tags WHERE id=?1", seo), "seo");
    EXPECT_EQ(tags_of(us_rows[1]), (Texts{"Brand", "seo"}));  // copies onto the target stay

    // Both the id and the name are bad here, and the unknown id is the one reported.
    EXPECT_TRUE(rename_tag(db(), 999, "").error().is(DbErrorKind::not_found));
    EXPECT_EQ(rename_tag(db(), seo, " ").error(), DbError::invalid("Give it a name."));
}

TEST_F(TagsTest, DeleteLogsAnUndoThatBringsTheTagAndItsKeywordsBack) {
    const auto tag = add_tag(db(), product, "seo").value();
    ASSERT_TRUE(set_keyword_tag(db(), tag, Ids{us_rows[0], us_rows[2]}, true));
    auto undo = delete_tag(db(), tag);
    ASSERT_TRUE(undo);
    EXPECT_EQ(scalar<std::string>("SELECT label FROM undo_log WHERE id=?1", *undo),
              "Deleted the tag seo");
    // Deleting a tag takes its attachments along, so the undo entry has to hold them as well as
    // the tag.
    EXPECT_EQ(scalar<std::int64_t>("SELECT count(*) FROM keyword_tags"), 0);
    ASSERT_TRUE(apply_undo(db(), *undo));
    // The tag returns under its old id, so ids held elsewhere keep working after the undo.
    EXPECT_EQ(product_tags(db(), product).value(), (std::vector<Tag>{{tag, "seo", 2}}));
    EXPECT_TRUE(delete_tag(db(), 999).error().is(DbErrorKind::not_found));
}

TEST_F(TagsTest, ApplyKeywordTagsUndoGivesBackExactlyTheKeywordsBefore) {
    const auto brand = add_tag(db(), product, "Brand").value();
    ASSERT_TRUE(set_keyword_tag(db(), brand, Ids{us_rows[0]}, true));

    // Here the tag is given by name instead of id. The name finds the existing "Brand", yet the
    // label shows the trimmed text as typed.
    auto added =
        apply_keyword_tags(db(), product, " brand ", Ids{us_rows[1], us_rows[2]}, true, "Claude");
    ASSERT_TRUE(added);
    EXPECT_EQ(scalar<std::string>("SELECT label FROM undo_log WHERE id=?1", *added),
              "Added the tag brand");
    EXPECT_EQ(scalar<std::string>("SELECT by FROM undo_log WHERE id=?1", *added), "Claude");
    EXPECT_EQ(product_tags(db(), product).value()[0].count, 3);
    ASSERT_TRUE(apply_undo(db(), *added));
    // Alpha had the tag before the change, so undoing the addition must leave it there and clear
    // only beta and gamma.
    EXPECT_EQ(tags_of(us_rows[0]), Texts{"Brand"});
    EXPECT_TRUE(tags_of(us_rows[1]).empty());

    auto off = apply_keyword_tags(db(), product, "BRAND", Ids{us_rows[0]}, false, "you");
    ASSERT_TRUE(off);
    EXPECT_EQ(scalar<std::string>("SELECT label FROM undo_log WHERE id=?1", *off),
              "Took off the tag BRAND");
    EXPECT_TRUE(tags_of(us_rows[0]).empty());
    ASSERT_TRUE(apply_undo(db(), *off));
    EXPECT_EQ(tags_of(us_rows[0]), Texts{"Brand"});
}

TEST_F(TagsTest, ApplyKeywordTagsCreatesATagThatItsUndoRemoves) {
    auto created =
        apply_keyword_tags(db(), product, "fresh", Ids{us_rows[0], us_rows[1]}, true, "you");
    ASSERT_TRUE(created);
    EXPECT_EQ(tags_of(us_rows[1]), Texts{"fresh"});
    ASSERT_TRUE(apply_undo(db(), *created));
    // The tag did not exist before the call, so its undo removes the tag itself and not just the
    // two attachments.
    EXPECT_EQ(scalar<std::int64_t>("SELECT count(*) FROM tags"), 0);
    EXPECT_EQ(scalar<std::int64_t>("SELECT count(*) FROM keyword_tags"), 0);

    const auto entries = undo_count();
    // Taking off a tag that does not exist is an error and must not create the tag on the way.
    EXPECT_TRUE(apply_keyword_tags(db(), product, "nothing", Ids{us_rows[0]}, false, "you")
                    .error()
                    .is(DbErrorKind::not_found));
    EXPECT_EQ(apply_keyword_tags(db(), product, std::string(41, 'x'), Ids{us_rows[0]}, true, "you")
                  .error(),
              DbError::invalid("A tag has 1 to 40 characters."));
    EXPECT_EQ(undo_count(), entries);
}

TEST_F(TagsTest, ApplyKeywordTagsLeavesNoUndoEntryWhenTheChangeFails) {
    // The attachment is refused: neither the new tag nor the undo entry may stay behind.
    exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON keyword_tags BEGIN SELECT RAISE(ABORT,'refused'); "
        "END");
    const auto entries = undo_count();
    // In SQLite, RAISE(ABORT) takes back only the failing statement and leaves the transaction
    // open. Earlier writes of the same call go away only if the call rolls back as a whole.
    auto failed = apply_keyword_tags(db(), product, "fresh", Ids{us_rows[0]}, true, "you");
    ASSERT_FALSE(failed);
    EXPECT_EQ(undo_count(), entries);
    EXPECT_EQ(scalar<std::int64_t>("SELECT count(*) FROM tags"), 0);
}

}  // namespace
}  // namespace velmora::db
