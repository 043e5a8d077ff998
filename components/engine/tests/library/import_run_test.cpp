/*
 * Checks the import that writes to the database: it joins new countries to the product, tracks
 * keywords in batches, stores notes and tags, then queues searches. Each test imports a small text
 * through the fixture and reads the tables back with SQL. The order of those steps shows in the
 * failure test, where finished batches remain while tags, jobs and events are still missing.
 * Product 1 starts with the country us, which is also the default country for rows that name none.
 */
#include "velmora/engine/library/import_run.hpp"

#include <gtest/gtest.h>

#include "checks/support/check_engine.hpp"

namespace velmora::engine {
namespace {

using List = std::vector<std::string>;

constexpr Columns kAll{0, 1, 2, 3};  // keyword, country, tags, note
const std::string kHeader = "Keyword,Country,Tags,Note\n";

class ImportRun : public testing::CheckEngineTest {
  protected:
    void SetUp() override {
        CheckEngineTest::SetUp();
        product(1, "app", "Mine", std::nullopt, {"us"});
    }
    // Uses product 1 and the default country us. Texts with all four columns can leave the columns
    // out; a plain list has to pass its own.
    ApiResult<std::uint64_t> import(const std::string& text, Columns columns = kAll,
                                    core::Platform platform = core::Platform::iphone) {
        return run_import(*engine, 1, text, columns, "us", platform);
    }
    List strings(const std::string& sql) {
        auto reader = db::read_connection(*db);
        auto rows = reader->query_all<std::string>(sql).value();
        return List(rows.begin(), rows.end());
    }
    // The tracked keyword texts of a country, in tracking order.
    List tracked_in(const std::string& country) {
        // Ids of tracked rows grow as rows are inserted, so ordering by them shows the order in
        // which the import wrote.
        return strings(
            "SELECT k.text FROM tracked t JOIN queries q ON q.id=t.query_id JOIN "
            "keywords k ON k.id=q.keyword_id WHERE q.country='" +
            country + "' ORDER BY t.id");
    }
};

TEST_F(ImportRun, TwelveHundredRowsTrackInBatchesOfAHundredInFileOrder) {
    std::string text;
    for (int i = 0; i < 1'200; ++i)
        text += "word " + std::to_string(i) + "\n";
    // The empty braces make an absent column, not column 0. Only the keyword is read, and the
    // first line counts as a row because the list has no header.
    auto added = import(text, Columns{0, {}, {}, {}});
    ASSERT_TRUE(added) << api_error_text(added.error());
    EXPECT_EQ(*added, 1'200u);
    // Each batch holds the writer for a few milliseconds only, so the workers' writes get in
    // between.
    EXPECT_EQ(strings("SELECT label FROM undo_log WHERE by='import' ORDER BY id"),
              List(12, "Added 100 keywords"));
    const auto order = tracked_in("us");
    ASSERT_EQ(order.size(), 1'200u);
    EXPECT_EQ(order.front(), "word 0");
    // The first keyword of the second batch, which would differ if batches were written out of
    // order.
    EXPECT_EQ(order[100], "word 100");
    EXPECT_EQ(order.back(), "word 1199");
    EXPECT_EQ(count("jobs WHERE kind='search' AND priority=1"), 1'200);
    EXPECT_EQ(count("jobs WHERE run_id IS NULL"), 0);  // a manual run
    EXPECT_EQ(count("runs WHERE manual=1 AND total=1200 AND finished IS NULL"), 1);
    EXPECT_EQ(count("runs"), 1) << "every batch of searches joins the one run";
    // One event of each type for the whole import, not one for each batch.
    EXPECT_EQ(types(take_events()), (List{"progress", "library"}));
}

TEST_F(ImportRun, CountriesJoinInCodeOrderAndTheirGroupsTrackInThatOrder) {
    // The file order is us, gb, de. The new countries are added behind us as de and gb, and the
    // rows are tracked by country code: de, gb, us. The position in the product plays no part in
    // the second order.
    auto added = import(kHeader + "zebra,us,,\nalpha,gb,,\nbeta,de,,\n");
    ASSERT_TRUE(added) << api_error_text(added.error());
    EXPECT_EQ(*added, 3u);
    EXPECT_EQ(strings("SELECT country FROM product_countries WHERE product_id=1 ORDER BY position"),
              (List{"us", "de", "gb"}));
    EXPECT_EQ(strings("SELECT k.text FROM tracked t JOIN queries q ON q.id=t.query_id JOIN "
                      "keywords k ON k.id=q.keyword_id ORDER BY t.id"),
              (List{"beta", "alpha", "zebra"}));
}

TEST_F(ImportRun, NotesAndTagsLandOnTheTrackedKeywordsAndTagsMergeByNormalisedName) {
    // Commas separate the cells, while the bars and semicolons split the tags within a cell. The
    // last row names the same tag twice but is linked to it once, so the three keywords make three
    // links.
    auto added = import(kHeader + "photo,us,A,first note\nPhoto Editor,us,a|b,\nmaps,us,a;a,\n");
    ASSERT_TRUE(added) << api_error_text(added.error());
    // "A" sorts before "a", so it is made first and "a" finds it.
    EXPECT_EQ(strings("SELECT name FROM tags WHERE product_id=1 ORDER BY name"), (List{"A", "b"}));
    EXPECT_EQ(value<std::int64_t>("SELECT count(*) FROM keyword_tags kt JOIN tags g ON "
                                  "g.id=kt.tag_id WHERE g.name='A'"),
              3);
    EXPECT_EQ(strings("SELECT note FROM tracked WHERE note<>'' ORDER BY id"), List{"first note"});
    EXPECT_EQ(count("undo_log WHERE by='import' AND label LIKE 'Added%'"), 1);
}

TEST_F(ImportRun, AnAlreadyTrackedFileReplacesNotesAndQueuesOnlyNeverCheckedQueries) {
    track(1, 10, "photo", "us");
    track(1, 11, "maps", "us");
    // Query 10 has an answer three days old and query 11 has none. Age does not matter here: only
    // the query without an answer gets a job.
    exec(fmt::format("INSERT INTO latest (query_id,at,total,apps,top) VALUES (10,{},0,X'','[]')",
                     kStart - 3 * 86'400));
    auto added = import(kHeader + "photo,us,x,new note\nmaps,us,,\n");
    ASSERT_TRUE(added) << api_error_text(added.error());
    EXPECT_EQ(*added, 0u);
    EXPECT_EQ(count("undo_log WHERE label LIKE 'Added%'"), 0);
    EXPECT_EQ(value<std::string>("SELECT note FROM tracked WHERE query_id=10"), "new note");
    EXPECT_EQ(count("tags"), 1);
    EXPECT_EQ(strings("SELECT key FROM jobs"), List{"search:11"});
}

TEST_F(ImportRun, AFailureInABatchKeepsTheBatchesBeforeItAndQueuesNothing) {
    // The trigger refuses the 501st tracked row. With batches of a hundred, five are complete and
    // the sixth fails on its first row, so 500 rows and five undo entries stay.
    exec(
        "CREATE TRIGGER full_up BEFORE INSERT ON tracked WHEN (SELECT count(*) FROM tracked) "
        ">= 500 BEGIN SELECT RAISE(ABORT,'no room'); END");
    std::string text = kHeader;
    for (int i = 0; i < 700; ++i)
        text += "word " + std::to_string(i) + ",us,t,n\n";
    auto added = import(text);
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().code, api_code::internal);
    EXPECT_EQ(count("tracked"), 500);
    EXPECT_EQ(count("undo_log WHERE by='import'"), 5);
    EXPECT_EQ(count("jobs"), 0);
    EXPECT_EQ(count("tags"), 0);
    EXPECT_TRUE(take_events().empty());
}

TEST_F(ImportRun, FileErrorsWriteNothingAndAByteOrderMarkIsNoPartOfTheKeyword) {
    auto empty = import("");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message, import_message::empty_file);
    // Still just the country from SetUp.
    EXPECT_EQ(count("product_countries"), 1);
    EXPECT_TRUE(take_events().empty());

    auto added = import("\xEF\xBB\xBFphoto\n", Columns{0, {}, {}, {}});
    ASSERT_TRUE(added);
    EXPECT_EQ(tracked_in("us"), List{"photo"});
}

TEST_F(ImportRun, TheDeviceSeparatesTrackedRows) {
    track(1, 10, "photo", "us");
    // The same text and country count as new for another device, which gets its own query row.
    auto added = import("photo\n", Columns{0, {}, {}, {}}, core::Platform::ipad);
    ASSERT_TRUE(added);
    EXPECT_EQ(*added, 1u);
    EXPECT_EQ(count("queries WHERE platform='ipad'"), 1);
}

}  // namespace
}  // namespace velmora::engine
