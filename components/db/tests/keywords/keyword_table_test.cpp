/*
 * Seeds one store with tracked keywords and checks what keyword_table reads back from it. The
 * fixture's constructor writes the checks, ranks, latest answers, failures, tags and popularity
 * rows. Each test adds or damages a few of them, calls keyword_table and compares rows, apps and
 * tags with values that follow from the seed. Expected numbers therefore depend on the
 * constructor, and changing a seeded day or rank shifts expectations in several tests. The last
 * two tests use another fixture, where the latest answer is stored under an earlier day than
 * another check.
 */
#include "velmora/db/keywords/keyword_table.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "keyword_store_fixture.hpp"
#include "velmora/db/foundation/country_text.hpp"
#include "velmora/db/keywords/queries.hpp"
#include "velmora/db/keywords/tracked.hpp"
#include "west_move_fixture.hpp"

namespace velmora::db {
namespace {

using core::Platform;
using std::nullopt;
using Trend = std::vector<std::optional<std::int64_t>>;

// One product with an App Store app watched for 20 days, five searches and 35 days of checks.
class KeywordTableTest : public testing_support::KeywordStoreTest {
  protected:
    // Decides how a check without a rank row reads in the trend: 0 from this day on, null before
    // it.
    static constexpr std::int64_t since = today - 20;
    // First day of the 30 in a trend. A day's index is day - window_start, so today - 29 is 0,
    // yesterday is 28 and today is 29.
    static constexpr std::int64_t window_start = today - 29;

    // Order matters here: the app must exist before the product and the watch that refer to it,
    // and each query before its checks, ranks and answers.
    KeywordTableTest() {
        app = add_app("Mine");
        product = add_product("Mine", app);
        watch(app, since);
        for (int i = 0; i < 6; ++i)
            rivals.push_back(add_app("Rival " + std::to_string(i)));

        // habit tracker / us: checked every day of 35, ranked 10 except where said.
        habit = track("Habit Tracker", "us");
        // The first five of these days, today - 34 to today - 30, lie before the window and must
        // not show up in the trend.
        for (std::int64_t day = today - 34; day <= today; ++day) {
            check(habit, day);
            // Both days have a check but no rank. The first lies before the app was watched and
            // the second after, so the same gap has to read in two ways.
            if (day == today - 24 || day == today - 5)
                continue;  // no rank row
            rank(habit, app, day,
                 day == today        ? 4
                 : day == today - 1  ? 7
                 : day == today - 25 ? 12
                                     : 10);
        }
        // The top list has six entries, one more than a row carries. 9999 is an id without a
        // stored app, so it can appear in a row's top but not in the table's apps.
        latest(habit, noon, 100,
               fmt::format("[[{},10,4.5],[{},null,null],[{},3,1],[{},4,2],[{},5,3],[{},6,4]]",
                           rivals[0], 9999, rivals[1], rivals[2], rivals[3], rivals[4]),
               55, 0.5, 0.25);
        // Stored at the same second as the answer above, the boundary case for whether a failure
        // still counts.
        failure(habit, noon, "The store did not answer.");
        exec("INSERT INTO popularity (country,norm,value) VALUES ('us','habit tracker',40)");
        // Three coverage states come from these rows: us is covered, de is listed as not covered,
        // and fr has no row at all.
        exec(
            "INSERT INTO popularity_weeks (country,week,source,covered,at) VALUES ('us','w',"
            "'apple',1,0),('de','w','apple',0,0)");
        // The newest row gives letters, place and day, and the one before it gives the earlier
        // letters count. The row from today - 30 must lose to the one from today - 9, so 7 is
        // expected and not 9.
        exec(
            "INSERT INTO reach (country,norm,day,letters,place) VALUES ('us','habit "
            "tracker',?1,5,3),"
            "('us','habit tracker',?2,7,NULL),('us','habit tracker',?3,9,1)",
            today - 2, today - 9, today - 30);
        exec(
            "INSERT INTO translations (keyword_id,lang,text,by) SELECT keyword_id,'en','habit "
            "tracker EN','DeepL' "
            "FROM queries WHERE id=?1",
            habit);
        const auto keyword =
            scalar<std::int64_t>("SELECT keyword_id FROM queries WHERE id=?1", habit);
        // Beta goes in first and its capital sorts before a small letter by bytes, so only an
        // order by name that ignores case puts alpha ahead.
        exec("INSERT INTO tags (product_id,name) VALUES (?1,'Beta'),(?1,'alpha')", product);
        // Links each tag in the table to the keyword, not to a query. This works only while no
        // other tags have been inserted.
        exec("INSERT INTO keyword_tags SELECT id,?1 FROM tags", keyword);

        // sleep / us: ranked 3 yesterday, not in today's answer; an older failure.
        sleep = track("sleep", "us");
        check(sleep, today - 1, 60);
        rank(sleep, app, today - 1, 3);
        check(sleep, today, 50);
        // One of the three difficulty values is missing, which is enough for the row to have no
        // difficulty.
        latest(sleep, noon, 50, "[]", 20, 0.5, std::nullopt);
        // Ten seconds before the answer, so the answer supersedes it and the row shows no failure.
        failure(sleep, noon - 10, "old");

        // yoga / de: never checked, a search waits.
        yoga = track("yoga", "de");
        job(yoga);

        // run / fr: its latest answer lies before the window; no popularity list for fr.
        run = track("run", "fr");
        // Forty days back is outside the 30-day window, so the row keeps a rank from its latest
        // answer but has no trend.
        check(run, today - 40, 30);
        rank(run, app, today - 40, 9);
        latest(run, at_day(today - 40), 30);
        // A reach row whose values are null is still a suggestion with a day, unlike yoga, which
        // has no reach row and so no suggestion.
        exec("INSERT INTO reach (country,norm,day,letters,place) VALUES ('fr','run',?1,NULL,NULL)",
             today - 3);

        // Same text and country as habit but another device, so it is a separate query that the
        // iPhone tables must leave out.
        track("habit tracker", "us", Platform::ipad);
    }

    // Tracks a keyword for the fixture's product, or for owner when given, and returns the query
    // id. Text, country and platform that already have a query reuse it, so a second product sees
    // the history seeded for the first. Every row gets added_at 0, so that time cannot tell these
    // rows apart.
    std::int64_t track(std::string_view text, core::CountryCode country,
                       Platform platform = Platform::iphone,
                       std::optional<std::int64_t> owner = std::nullopt) {
        const auto query = ensure_query(db(), text, country, platform).value();
        exec("INSERT INTO tracked (product_id,query_id,added_at,added_by) VALUES (?1,?2,0,'you')",
             owner.value_or(product), query);
        return query;
    }

    // Finds a row by query id, for tests that should not depend on row order. The reference points
    // into the table and is valid only as long as the table is. A missing row throws, which fails
    // the test.
    const KeywordRow& row_of(const KeywordTable& table, std::int64_t query) {
        for (const auto& row : table.rows) {
            if (row.query_id == query)
                return row;
        }
        throw std::runtime_error("no row");
    }

    // The last four are query ids, not keyword ids, and compare directly with query_id in a row.
    std::int64_t app = 0, product = 0, habit = 0, sleep = 0, yoga = 0, run = 0;
    std::vector<std::int64_t> rivals;
};

TEST_F(KeywordTableTest, RowsCarryTheLatestAnswerTrendChangeAndFailure) {
    auto table = keyword_table(db(), product, std::nullopt, Platform::iphone);
    ASSERT_TRUE(table) << db_error_text(table.error());
    // Five queries are tracked for the product; the iPad one is left out.
    ASSERT_EQ(table->rows.size(), 4u);
    EXPECT_EQ(table->rows[0].query_id, habit);
    EXPECT_EQ(table->rows[3].query_id, run);

    const auto& h = table->rows[0];
    EXPECT_EQ(h.text, "Habit Tracker");
    EXPECT_EQ(h.platform, Platform::iphone);
    EXPECT_EQ(h.translation, "habit tracker EN");
    EXPECT_EQ(h.popularity, Popularity::known(40));
    EXPECT_EQ(h.difficulty, (Difficulty{55, 0.5, 0.25}));
    // A failure at the same second as the answer is kept; the change is still told.
    EXPECT_EQ(h.failure, "The store did not answer.");
    // The failure decides the state, but the last known rank, 4, travels with it.
    EXPECT_EQ(h.rank, RankState::failed(4));
    // Yesterday's rank minus today's, 7 - 4, so a positive change means the app moved up.
    EXPECT_EQ(h.change, 3);
    EXPECT_EQ(h.total, 100);
    EXPECT_EQ(h.checked_at, noon);
    EXPECT_EQ(h.source, "device");
    // The first five of the six stored entries in list order; rivals[4] is cut off, while the
    // unknown 9999 keeps its place.
    EXPECT_EQ(h.top, (std::vector<std::int64_t>{rivals[0], 9999, rivals[1], rivals[2], rivals[3]}));
    EXPECT_EQ(h.suggested, (Suggestion{5, 3, 7, today - 2}));
    EXPECT_FALSE(h.checking);

    // Parentheses matter: this makes 30 entries of 10, where braces would make a list of two. The
    // exceptions below land at index 4 for today - 25, 5 for today - 24 and 24 for today - 5.
    Trend trend(30, 10);
    trend[today - 25 - window_start] = 12;       // a rank row before the app was watched
    trend[today - 24 - window_start] = nullopt;  // a check before it was watched, no rank row
    trend[today - 5 - window_start] = 0;         // checked, not in the results
    trend[28] = 7;
    trend[29] = 4;
    EXPECT_EQ(h.trend, trend);

    const auto& s = table->rows[1];
    // Yesterday's rank of 3 is not carried over: the latest answer, with a total of 50, has no
    // rank for the app. Without a rank today there is no change to tell either.
    EXPECT_EQ(s.rank, RankState::not_in_results(50));
    EXPECT_EQ(s.failure, nullopt);
    EXPECT_EQ(s.change, nullopt);
    EXPECT_EQ(s.difficulty, nullopt);
    // The country is covered but this keyword has no value, which differs from both not_covered
    // and waiting.
    EXPECT_EQ(s.popularity, Popularity::none());
    EXPECT_EQ(s.trend.size(), 30u);

    const auto& y = table->rows[2];
    EXPECT_EQ(y.rank, RankState::never_checked());
    EXPECT_TRUE(y.checking);
    EXPECT_EQ(y.total, nullopt);
    EXPECT_EQ(y.checked_at, nullopt);
    EXPECT_TRUE(y.top.empty());
    EXPECT_TRUE(y.trend.empty());
    EXPECT_EQ(y.popularity, Popularity::not_covered());
    EXPECT_EQ(y.suggested, nullopt);

    const auto& r = table->rows[3];
    // The state comes from the latest answer whatever its age, while the trend looks only at the
    // window.
    EXPECT_EQ(r.rank, RankState::ranked(9, 30));
    EXPECT_TRUE(r.trend.empty());
    EXPECT_EQ(r.change, nullopt);
    EXPECT_EQ(r.popularity, Popularity::waiting());
    EXPECT_EQ(r.suggested, (Suggestion{nullopt, nullopt, nullopt, today - 3}));
}

TEST_F(KeywordTableTest, AppsOfTheTopListsAndTagsInNameOrder) {
    auto table = keyword_table(db(), product, std::nullopt, Platform::iphone).value();
    std::vector<std::int64_t> ids;
    for (const auto& [id, store_app] : table.apps)
        ids.push_back(id);
    // 9999 is missing because no app is stored for it, and rivals[4] because it stood sixth in the
    // list.
    EXPECT_EQ(ids, (std::vector<std::int64_t>{rivals[0], rivals[1], rivals[2], rivals[3]}));
    EXPECT_EQ(table.apps.at(rivals[1]).name, "Rival 1");

    ASSERT_EQ(table.tags.size(), 2u);
    EXPECT_EQ(table.tags[0].name, "alpha");
    EXPECT_EQ(table.tags[1].name, "Beta");
    // The tagged keyword is tracked on both iPhone and iPad, yet it counts once here.
    EXPECT_EQ(table.tags[0].count, 1);
    EXPECT_EQ(table.rows[0].tags, (std::vector<std::int64_t>{table.tags[0].id, table.tags[1].id}));
    EXPECT_TRUE(table.rows[1].tags.empty());
}

TEST_F(KeywordTableTest, CountryAndPlatformSelectRows) {
    auto us = keyword_table(db(), product, core::CountryCode("us"), Platform::iphone).value();
    ASSERT_EQ(us.rows.size(), 2u);
    EXPECT_EQ(us.rows[1].query_id, sleep);
    auto ipad = keyword_table(db(), product, std::nullopt, Platform::ipad).value();
    ASSERT_EQ(ipad.rows.size(), 1u);
    EXPECT_EQ(ipad.rows[0].platform, Platform::ipad);
    // The iPhone query with the same text has 35 days of checks. None of them leak in, because
    // history belongs to the query and not to the keyword.
    EXPECT_TRUE(ipad.rows[0].trend.empty());
    // A code typed in capitals names the same storefront once it is a CountryCode.
    const auto upper = core::CountryCode::from("US");
    ASSERT_TRUE(upper);
    const auto same = keyword_table(db(), product, upper, Platform::iphone).value();
    ASSERT_EQ(same.rows.size(), us.rows.size());
    for (std::size_t i = 0; i < us.rows.size(); ++i) {
        EXPECT_EQ(same.rows[i].query_id, us.rows[i].query_id);
        EXPECT_EQ(same.rows[i].country, "us");
        EXPECT_EQ(same.rows[i].rank, us.rows[i].rank);
    }
    EXPECT_EQ(same.apps.size(), us.apps.size());
    // A country the product does not track gives an empty table, not an error.
    EXPECT_TRUE(keyword_table(db(), product, core::CountryCode("gb"), Platform::iphone)
                    .value()
                    .rows.empty());
}

TEST_F(KeywordTableTest, KeywordsTrackedInCapitalsListUnderTheLowerCaseCode) {
    const auto other = add_product("Other");
    // "US" as a user types it, made into a code where text comes in.
    const std::vector<core::CountryCode> upper{country_of("US").value()}, lower{"us"};
    ASSERT_TRUE(track_keywords(db(), other, std::vector<std::string>{"Focus"}, upper,
                               Platform::iphone, "you"));
    // "focus" normalises to the keyword tracked just above, so this call succeeds and adds only
    // Timer. Two rows are expected, with the first spelling, "Focus", kept.
    ASSERT_TRUE(track_keywords(db(), other, std::vector<std::string>{"focus", "Timer"}, lower,
                               Platform::iphone, "you"));
    const auto from_upper =
        keyword_table(db(), other, core::CountryCode::from("US"), Platform::iphone).value();
    const auto from_lower =
        keyword_table(db(), other, core::CountryCode("us"), Platform::iphone).value();
    auto texts = [](const KeywordTable& table) {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& row : table.rows)
            out.emplace_back(row.text, row.country);
        return out;
    };
    const std::vector<std::pair<std::string, std::string>> expected{{"Focus", "us"},
                                                                    {"Timer", "us"}};
    EXPECT_EQ(texts(from_upper), expected);
    EXPECT_EQ(texts(from_lower), expected);
}

TEST_F(KeywordTableTest, ProductsWithoutAppOrKeywords) {
    const auto bare = add_product("No app");
    // Both texts resolve to the queries the fixture already filled, so answers and a failure
    // exist; only the app to look up in them is missing.
    track("Habit Tracker", "us", Platform::iphone, bare);
    track("sleep", "us", Platform::iphone, bare);
    auto table = keyword_table(db(), bare, std::nullopt, Platform::iphone).value();
    ASSERT_EQ(table.rows.size(), 2u);
    // A recent failure shows even without an app, but there is no last rank to go with it.
    EXPECT_EQ(table.rows[0].rank, RankState::failed(nullopt));
    // Without an app the row reads as never checked although sleep has an answer. The keyword hits
    // of search_library treat the same case as not in the results.
    EXPECT_EQ(table.rows[1].rank, RankState::never_checked());
    for (const auto& row : table.rows) {
        EXPECT_TRUE(row.trend.empty());
        EXPECT_EQ(row.change, nullopt);
    }

    const auto empty = add_product("Empty");
    auto none = keyword_table(db(), empty, std::nullopt, Platform::iphone).value();
    EXPECT_TRUE(none.rows.empty());
    EXPECT_TRUE(none.apps.empty());
    // An unknown product is an error, whereas the existing product without keywords above gives an
    // empty table.
    EXPECT_TRUE(keyword_table(db(), 999, std::nullopt, Platform::iphone)
                    .error()
                    .is(DbErrorKind::not_found));
}

TEST_F(KeywordTableTest, AnAppWatchedSinceTodayKeepsEarlierRankRowsOnly) {
    exec("UPDATE watched SET since=?1", today);
    const auto table =
        keyword_table(db(), product, core::CountryCode("us"), Platform::iphone).value();
    const auto& h = table.rows[0];
    // Index 24 was 0 in the seeded state. With the watch starting today, the check without a rank
    // now lies before it and reads as unknown.
    EXPECT_EQ(h.trend[today - 5 - window_start], nullopt);
    // A rank row counts whatever the watch date, so the 10 at index 23 stays.
    EXPECT_EQ(h.trend[today - 6 - window_start], 10);
    EXPECT_EQ(h.trend[29], 4);
}

TEST_F(KeywordTableTest, RankRowsFillOnlyQueriesCheckedInTheWindow) {
    // sleep: checked yesterday and today only; a rank row on an unchecked day still fills.
    rank(sleep, app, today - 3, 8);
    // run: a rank row in the window but no check there leaves the trend empty.
    rank(run, app, today - 2, 5);
    const auto table = keyword_table(db(), product, std::nullopt, Platform::iphone).value();
    Trend expected(30, nullopt);
    // Index 26 is today - 3, which has a rank but no check. Index 29 is 0 because today was
    // checked after the watch began and has no rank.
    expected[26] = 8;
    expected[28] = 3;
    expected[29] = 0;
    EXPECT_EQ(row_of(table, sleep).trend, expected);
    EXPECT_TRUE(row_of(table, run).trend.empty());
    // The rank of 5 from two days ago is newer, but the state stays with the day of the latest
    // answer.
    EXPECT_EQ(row_of(table, run).rank, RankState::ranked(9, 30));
}

TEST_F(KeywordTableTest, RowsFollowTrackingOrderNotQueryOrder) {
    // Tracked in the reverse order of the queries' creation.
    const auto other = add_product("Other", app);
    // These calls reuse the fixture's queries, created in the order habit, sleep, yoga, run, so
    // sorting by query id would give a different result.
    track("run", "fr", Platform::iphone, other);
    track("sleep", "us", Platform::iphone, other);
    track("Habit Tracker", "us", Platform::iphone, other);
    const auto table = keyword_table(db(), other, std::nullopt, Platform::iphone).value();
    ASSERT_EQ(table.rows.size(), 3u);
    EXPECT_EQ(table.rows[0].query_id, run);
    EXPECT_EQ(table.rows[1].query_id, sleep);
    EXPECT_EQ(table.rows[2].query_id, habit);
    // The other product shares the app, so the same rank rows give it the same change of 7 - 4.
    EXPECT_EQ(table.rows[2].change, 3);
    EXPECT_EQ(table.rows[1].trend.size(), 30u);
}

TEST_F(KeywordTableTest, AMistypedCheckOrRankValueFailsTheTable) {
    for (const auto* sql : {"UPDATE checks SET total='many' WHERE query_id=?1 AND day=?2",
                            "UPDATE ranks SET rank='top' WHERE query_id=?1 AND day=?2"}) {
        SCOPED_TRACE(sql);
        // Three days back is neither the latest answer nor the day before it, so one bad value
        // anywhere in the trend's range is enough to fail the whole table.
        exec(sql, habit, today - 3);
        EXPECT_TRUE(keyword_table(db(), product, std::nullopt, Platform::iphone)
                        .error()
                        .is(DbErrorKind::sql));
        // Repairs the total before the second round. Otherwise that round would fail on the first
        // round's damage and prove nothing about the rank value.
        exec("UPDATE checks SET total=100 WHERE query_id=?1 AND day=?2", habit, today - 3);
    }
}

TEST_F(KeywordTableTest, AStoredTopTextThatDoesNotReadFailsTheTable) {
    // The entry has two parts where the fixture's readable lists have three. One such list fails
    // the whole table rather than just the sleep row.
    latest(sleep, noon, 50, R"([[1,2]])");
    EXPECT_TRUE(
        keyword_table(db(), product, std::nullopt, Platform::iphone).error().is(DbErrorKind::json));
}

// After the move west the latest answer's check is stored under the day before the check that
// came first: the row shows the app's place in the latest answer (2nd), up 3 from the check
// before it, with that answer's list and time, from the kept trend rows and from the check rows
// alike; the product watched from the later day on is not in that answer's results.
using WestMoveTableTest = testing_support::WestMoveTest;
TEST_F(WestMoveTableTest, RowsShowThePlaceInTheLatestAnswer) {
    // The kept rows must be tried first, since the delete is not undone and the second round runs
    // without them.
    for (const bool kept : {true, false}) {
        SCOPED_TRACE(kept ? "kept trend rows" : "check rows");
        if (!kept)
            exec("DELETE FROM keyword_trends");
        const auto mine = keyword_table(db(), 1, nullopt, Platform::iphone);
        ASSERT_TRUE(mine) << db_error_text(mine.error());
        ASSERT_EQ(mine->rows.size(), 1u);
        const auto& row = mine->rows[0];
        EXPECT_EQ(row.rank, RankState::ranked(2, 5));
        // From 5th at the other check to 2nd in the latest answer: 5 - 2 = 3.
        EXPECT_EQ(row.change, 3);
        EXPECT_EQ(row.checked_at, kLosAngeles);
        // Stops the test before the index below if the list is shorter.
        ASSERT_EQ(row.top.size(), 5u);
        EXPECT_EQ(row.top[1], 1) << "the latest answer's list";
        Trend trend(30, nullopt);
        trend[29] = 2;  // 1 March, today in Los Angeles; the check of 2 March lies after it
        EXPECT_EQ(row.trend, trend);

        const auto late = keyword_table(db(), 2, nullopt, Platform::iphone).value();
        ASSERT_EQ(late.rows.size(), 1u);
        EXPECT_EQ(late.rows[0].rank, RankState::not_in_results(5));
        EXPECT_EQ(late.rows[0].change, nullopt);
    }
}

// A latest answer kept without its day (written by another program) is read as before: on the
// day of the newest check.
TEST_F(WestMoveTableTest, AnAnswerKeptWithoutItsDayIsTheNewestChecks) {
    exec("UPDATE latest SET day=NULL");
    const auto row = keyword_table(db(), 1, nullopt, Platform::iphone).value().rows.at(0);
    // With no day to go by, the check of 2 March counts as the latest, and the app was 5th there.
    // The change turns round with it: 2 - 5 = -3.
    EXPECT_EQ(row.rank, RankState::ranked(5, 5));
    EXPECT_EQ(row.change, -3);
}

}  // namespace
}  // namespace velmora::db
