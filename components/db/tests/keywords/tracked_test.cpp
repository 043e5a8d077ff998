/*
 * Covers the life of a tracked row: adding texts for countries and a device, copying, untracking,
 * undoing and listing. A row ties a product to a query, and a query is a keyword in one country on
 * one device, so several products can share one query. Tests add rows through track_keywords, keep
 * the returned row and query ids, and pass them to the other calls. Direct SQL then shows what
 * happened to rows, jobs and undo entries.
 */
#include "velmora/db/keywords/tracked.hpp"

#include <gtest/gtest.h>

#include "keyword_store_fixture.hpp"
#include "velmora/db/foundation/undo.hpp"
#include "velmora/db/keywords/queries.hpp"

namespace velmora::db {
namespace {

using core::Platform;
using Texts = std::vector<std::string>;
using Codes = std::vector<core::CountryCode>;

class TrackedTest : public testing_support::KeywordStoreTest {
  protected:
    // The highest id is the newest entry. After a refused call, an unchanged label hints that
    // nothing was logged.
    std::string last_label() {
        return scalar<std::string>("SELECT label FROM undo_log ORDER BY id DESC LIMIT 1");
    }
    std::int64_t tracked_count() { return scalar<std::int64_t>("SELECT count(*) FROM tracked"); }
};

TEST_F(TrackedTest, TracksEveryPairOnceAndNamesWhatWasAlreadyThere) {
    const auto product = add_product("App");
    // The two texts differ only in case and in a doubled space, so they mean the same keyword. The
    // first one creates the row and the second is reported as already there, in the spelling it
    // was given.
    auto first = track_keywords(db(), product, Texts{"Photo Editor", "photo  EDITOR"}, Codes{"us"},
                                Platform::iphone, "you");
    ASSERT_TRUE(first) << db_error_text(first.error());
    EXPECT_EQ(first->tracked.size(), 1u);
    EXPECT_EQ(first->already, Texts{"photo  EDITOR"});
    // The same query reached through two texts is listed twice: it was never checked.
    EXPECT_EQ(first->queries.size(), 2u);
    EXPECT_EQ(first->queries[0], first->queries[1]);
    ASSERT_TRUE(first->undo);
    EXPECT_EQ(last_label(), "Added 1 keyword");
    EXPECT_EQ(scalar<std::string>("SELECT added_by FROM tracked"), "you");
    // Tracking a keyword in a country also adds that country to the product.
    EXPECT_EQ(scalar<std::string>("SELECT country FROM product_countries"), "us");

    // Tracked in us already, new in gb: one row, the text is "already"; the label counts the row.
    auto second = track_keywords(db(), product, Texts{"Photo Editor"}, Codes{"us", "gb"},
                                 Platform::iphone, "Claude");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->tracked.size(), 1u);
    EXPECT_EQ(second->already, Texts{"Photo Editor"});
    EXPECT_EQ(last_label(), "Added 1 keyword");
    EXPECT_EQ(scalar<std::string>("SELECT by FROM undo_log ORDER BY id DESC LIMIT 1"), "Claude");

    // Everything tracked already: no row, no undo entry.
    const auto entries = undo_count();
    auto third = track_keywords(db(), product, Texts{"photo editor", "Photo Editor"}, Codes{"gb"},
                                Platform::iphone, "you");
    ASSERT_TRUE(third);
    EXPECT_TRUE(third->tracked.empty());
    EXPECT_FALSE(third->undo);
    // Both spellings are named although they mean one keyword. They come back with the capital P
    // first, which is byte order and not the order they were passed in.
    EXPECT_EQ(third->already, (Texts{"Photo Editor", "photo editor"}));
    EXPECT_EQ(undo_count(), entries);
}

TEST_F(TrackedTest, OnlyQueriesWithoutAnAnswerFromTodayNeedASearch) {
    const auto product = add_product("App");
    // The queries are created before any product tracks them, so they can already hold an answer
    // when track_keywords meets them.
    auto fresh = ensure_query(db(), "fresh", "us", Platform::iphone).value();
    auto stale = ensure_query(db(), "stale", "us", Platform::iphone).value();
    latest(fresh, noon - 60, 10);
    // 86400 seconds is one day, so this answer is from the same time yesterday and no longer
    // counts, while the one from a minute before noon does.
    latest(stale, noon - 86400, 10);
    auto result = track_keywords(db(), product, Texts{"fresh", "stale", "never"}, Codes{"us", "gb"},
                                 Platform::iphone, "you");
    ASSERT_TRUE(result);
    // Three texts in two countries give six rows. Rows are added whether or not their query needs
    // a search; only the list of queries leaves out the one already answered.
    EXPECT_EQ(result->tracked.size(), 6u);
    // fresh/us is the only pair answered today.
    ASSERT_EQ(result->queries.size(), 5u);
    // The list goes text by text, and by country within a text. With fresh in us left out, fresh
    // in gb comes first and stale in us second.
    EXPECT_EQ(result->queries[0],
              scalar<std::int64_t>("SELECT id FROM queries WHERE keyword_id=(SELECT keyword_id "
                                   "FROM queries WHERE id=?1) AND country='gb'",
                                   fresh));
    EXPECT_EQ(result->queries[1], stale);
    EXPECT_EQ(last_label(), "Added 6 keywords");
}

TEST_F(TrackedTest, FailuresChangeNothing) {
    const auto product = add_product("App");
    struct Case {
        std::int64_t product;
        Texts texts;
        Codes countries;
        DbError error;
    };
    // In the second case the valid text "fine" stands before one of 101 characters. The empty
    // tables checked after the loop prove that neither the good text nor the country de was kept.
    const Case cases[] = {
        {999, {"a"}, {"us"}, DbError::not_found()},
        {product,
         {"fine", std::string(101, 'x')},
         {"de"},
         DbError::invalid("A keyword has 1 to 100 characters.")},
    };
    for (const auto& c : cases) {
        auto result =
            track_keywords(db(), c.product, c.texts, c.countries, Platform::iphone, "you");
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
    }
    EXPECT_EQ(tracked_count(), 0);
    EXPECT_EQ(scalar<std::int64_t>("SELECT count(*) FROM product_countries"), 0);
    EXPECT_EQ(scalar<std::int64_t>("SELECT count(*) FROM keywords"), 0);

    // No texts: the countries still join the product, nothing is tracked or logged.
    auto countries_only =
        track_keywords(db(), product, Texts{}, Codes{"de", "fr"}, Platform::iphone, "you");
    ASSERT_TRUE(countries_only);
    EXPECT_FALSE(countries_only->undo);
    EXPECT_EQ(scalar<std::int64_t>("SELECT count(*) FROM product_countries"), 2);
    EXPECT_EQ(undo_count(), 0);
}

TEST_F(TrackedTest, UndoingAnAddRemovesOnlyTheAddedRows) {
    const auto product = add_product("App");
    ASSERT_TRUE(track_keywords(db(), product, Texts{"old"}, Codes{"us"}, Platform::iphone, "you"));
    // Only "new" gets a row here, because "old" is tracked already. The undo entry must cover that
    // one row, or undoing would also remove a row from the earlier call.
    auto added =
        track_keywords(db(), product, Texts{"old", "new"}, Codes{"us"}, Platform::iphone, "you");
    ASSERT_TRUE(added && added->undo);
    ASSERT_TRUE(apply_undo(db(), *added->undo));
    EXPECT_EQ(tracked_count(), 1);
    EXPECT_EQ(scalar<std::int64_t>("SELECT count(*) FROM keywords"),
              2);  // keywords and queries stay
}

TEST_F(TrackedTest, CopyTracksTheTextsForTheFirstRowsProductAndDevice) {
    const auto a = add_product("A");
    const auto b = add_product("B");
    auto ipad = track_keywords(db(), a, Texts{"first"}, Codes{"us"}, Platform::ipad, "you").value();
    auto other =
        track_keywords(db(), b, Texts{"second"}, Codes{"us"}, Platform::iphone, "you").value();
    // The rows differ in product and device. The first is product A on ipad, so both texts land
    // there, including "second", which came from product B on iphone.
    auto copied =
        copy_tracked_keywords(db(), std::vector{ipad.tracked[0], other.tracked[0]}, Codes{"de"});
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->tracked.size(), 2u);
    EXPECT_EQ(scalar<std::int64_t>(
                  "SELECT count(*) FROM tracked t JOIN queries q ON q.id=t.query_id WHERE "
                  "t.product_id=?1 AND q.country='de' AND q.platform='ipad'",
                  a),
              2);
    // The copy call takes no name for who did it and logs "you".
    EXPECT_EQ(scalar<std::string>("SELECT by FROM undo_log ORDER BY id DESC LIMIT 1"), "you");

    EXPECT_EQ(copy_tracked_keywords(db(), std::vector<std::int64_t>{}, Codes{"de"}).error(),
              DbError::invalid("Nothing is selected."));
    // An id that names no row is passed over; the others are copied.
    auto missing =
        copy_tracked_keywords(db(), std::vector<std::int64_t>{999, ipad.tracked[0]}, Codes{"fr"});
    ASSERT_TRUE(missing) << db_error_text(missing.error());
    EXPECT_EQ(missing->tracked.size(), 1u);
    // Two original rows, two copies for de and one for fr make five.
    EXPECT_EQ(scalar<std::int64_t>("SELECT count(*) FROM tracked"), 5);
    // When no id names a row, the answer is the same as for an empty selection.
    EXPECT_EQ(copy_tracked_keywords(db(), std::vector<std::int64_t>{998, 999}, Codes{"fr"}).error(),
              DbError::invalid("Nothing is selected."));
}

TEST_F(TrackedTest, UntrackDropsSearchesNobodyNeedsAndUndoBringsRowsBack) {
    const auto a = add_product("A");
    const auto b = add_product("B");
    auto mine = track_keywords(db(), a, Texts{"shared", "alone", "busy"}, Codes{"us"},
                               Platform::iphone, "you")
                    .value();
    // A second product now needs the query for "shared", which decides below whether its job may
    // be dropped.
    ASSERT_TRUE(track_keywords(db(), b, Texts{"shared"}, Codes{"us"}, Platform::iphone, "you"));
    exec("UPDATE tracked SET note='keep me' WHERE id=?1", mine.tracked[1]);
    // None of the three queries had been checked, so all are listed, in the order of the texts.
    // The index of a text therefore fits both the rows and the queries.
    const auto shared = mine.queries[0], alone = mine.queries[1], busy = mine.queries[2];
    job(shared);
    job(alone);
    job(busy, "running");
    // "alone" now has two jobs of different kinds, so the test can tell whether untracking drops
    // just the search or everything for the query.
    job(alone, "queued", "reach");

    auto undo = untrack_keywords(db(), mine.tracked, "you");
    ASSERT_TRUE(undo);
    EXPECT_EQ(last_label(), "Deleted 3 keywords");
    // Product B still tracks this query, so its job stays.
    EXPECT_EQ(scalar<std::int64_t>("SELECT count(*) FROM jobs WHERE query_id=?1", shared), 1);
    EXPECT_EQ(scalar<std::int64_t>("SELECT count(*) FROM jobs WHERE query_id=?1 AND kind='search'",
                                   alone),
              0);
    // Only the search job goes with the last tracked row; the reach job for the same query is left
    // in place.
    EXPECT_EQ(
        scalar<std::int64_t>("SELECT count(*) FROM jobs WHERE query_id=?1 AND kind='reach'", alone),
        1);
    // Nobody tracks this query any more, but its job is already running and is not removed.
    EXPECT_EQ(scalar<std::int64_t>("SELECT count(*) FROM jobs WHERE query_id=?1", busy), 1);

    ASSERT_TRUE(apply_undo(db(), *undo));
    // The row comes back under its old id with its note, so undo restores the stored row instead
    // of tracking the text afresh.
    EXPECT_EQ(scalar<std::string>("SELECT note FROM tracked WHERE id=?1", mine.tracked[1]),
              "keep me");
    EXPECT_EQ(scalar<std::int64_t>("SELECT count(*) FROM tracked WHERE product_id=?1", a), 3);

    ASSERT_TRUE(untrack_keywords(db(), std::vector<std::int64_t>{mine.tracked[0]}, "you"));
    EXPECT_EQ(last_label(), "Deleted 1 keyword");
    // Ids that name no tracked row are not there: nothing is logged.
    EXPECT_EQ(untrack_keywords(db(), std::vector<std::int64_t>{999}, "you").error(),
              DbError::not_found());
    EXPECT_EQ(last_label(), "Deleted 1 keyword");
    // An empty list is an invalid request, while a list of unknown ids is not found. Copying
    // answers both with the same message.
    EXPECT_EQ(untrack_keywords(db(), std::vector<std::int64_t>{}, "you").error(),
              DbError::invalid("Nothing is selected."));
}

TEST_F(TrackedTest, QueriesToCheckPutAppsBeforeIdeasAndSkipPausedProducts) {
    // The last argument is the position. The idea stands at 0, before the paused app at 1 and the
    // app at 5, so sorting by position alone would put the idea's own query ahead of "app only".
    const auto idea = add_product("Idea", std::nullopt, "idea", 0);
    const auto app = add_product("App", std::nullopt, "app", 5);
    const auto paused = add_product("Paused", std::nullopt, "app", 1);
    exec("UPDATE products SET paused=1 WHERE id=?1", paused);
    const auto idea_only =
        track_keywords(db(), idea, Texts{"idea only"}, Codes{"us"}, Platform::iphone, "you")
            .value()
            .queries[0];
    const auto both =
        track_keywords(db(), idea, Texts{"both"}, Codes{"us"}, Platform::iphone, "you")
            .value()
            .queries[0];
    ASSERT_TRUE(track_keywords(db(), app, Texts{"both"}, Codes{"us"}, Platform::iphone, "you"));
    const auto app_only =
        track_keywords(db(), app, Texts{"app only"}, Codes{"us"}, Platform::iphone, "you")
            .value()
            .queries[0];
    ASSERT_TRUE(
        track_keywords(db(), paused, Texts{"paused only"}, Codes{"us"}, Platform::iphone, "you"));
    latest(app_only, 1234, 5);

    auto rows = queries_to_check(db());
    ASSERT_TRUE(rows);
    // Four queries exist, but "paused only" is tracked by nothing except the paused product and is
    // left out.
    ASSERT_EQ(rows->size(), 3u);
    // "both" is tracked by the idea at position 0 as well, so it comes before "app only".
    EXPECT_EQ((*rows)[0].query_id, both);
    // One app among the products tracking a query is enough for it not to count as ideas only.
    EXPECT_FALSE((*rows)[0].ideas_only);
    EXPECT_FALSE((*rows)[0].checked_at);
    EXPECT_EQ((*rows)[1].query_id, app_only);
    EXPECT_EQ((*rows)[1].checked_at, 1234);
    // Its product has position 0, yet it comes last, because the split between apps and ideas is
    // applied before the position.
    EXPECT_EQ((*rows)[2].query_id, idea_only);
    EXPECT_TRUE((*rows)[2].ideas_only);
}

TEST_F(TrackedTest, ListsOfAProduct) {
    const auto product = add_product("App");
    auto us =
        track_keywords(db(), product, Texts{"Beta", "Alpha"}, Codes{"us"}, Platform::iphone, "you")
            .value();
    auto ipad =
        track_keywords(db(), product, Texts{"Gamma"}, Codes{"us"}, Platform::ipad, "you").value();
    ASSERT_TRUE(
        track_keywords(db(), product, Texts{"delta"}, Codes{"gb"}, Platform::iphone, "you"));

    auto ids = product_query_ids(db(), product);
    ASSERT_TRUE(ids);
    // All countries and devices are included: three queries in us and one in gb.
    EXPECT_EQ(ids->size(), 4u);
    auto norms = tracked_norms(db(), product, "us");
    ASSERT_TRUE(norms);
    // The norms are lower case and cover one country on both devices, so Gamma from ipad is in and
    // delta from gb is not.
    EXPECT_EQ(*norms, (std::unordered_set<std::string>{"alpha", "beta", "gamma"}));
    // A country code built from capitals finds the same rows as "us".
    EXPECT_EQ(tracked_norms(db(), product, *core::CountryCode::from("US")).value(), *norms);

    // Four ids go in and three queries come out. The unknown 999 is skipped, the repeated id is
    // answered twice and the order is kept, so results cannot be matched to the input by index
    // once an id is unknown.
    auto queries = tracked_query_id(
        db(), std::vector<std::int64_t>{us.tracked[1], 999, ipad.tracked[0], us.tracked[1]});
    ASSERT_TRUE(queries);
    EXPECT_EQ(*queries, (std::vector<std::int64_t>{us.queries[1], ipad.queries[0], us.queries[1]}));
}

}  // namespace
}  // namespace velmora::db
