/*
 * Checks the detail view of one keyword: its latest answer with scored top apps, and the rank of a
 * product's app in the countries where that product tracks the same text on the same device. The
 * fixture sets up one product with four tracked rows, and tests add checks, ranks and answers
 * before calling keyword_detail. The product is optional, and without it the country part stays
 * empty. Further tests cover popularity lookups, notes with their undo entries, and translations,
 * which share the same matching of keyword text regardless of case.
 */
#include "velmora/db/keywords/keyword_detail.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "keyword_store_fixture.hpp"
#include "velmora/db/foundation/undo.hpp"
#include "velmora/db/keywords/queries.hpp"
#include "west_move_fixture.hpp"

namespace velmora::db {
namespace {

using core::Platform;
using std::nullopt;

class KeywordDetailTest : public testing_support::KeywordStoreTest {
  protected:
    KeywordDetailTest() {
        app = add_app("Mine");
        product = add_product("Mine", app);
        // The last number is the place in the product's own country order: de, then us, then gb.
        // It differs from the alphabet and from the order of tracking below, so a test can tell
        // which one was used.
        exec("INSERT INTO product_countries VALUES (?1,'de',0),(?1,'us',1),(?1,'gb',2)", product);
        // The capitals are deliberate input: the detail shows this spelling, while the rows of the
        // other countries still match it in lower case.
        us = track("Habit Tracker", "us");
        de = track("habit tracker", "de");
        fr = track("habit tracker", "fr");  // not in the product's list: comes first
        // Same text on another device. It must stay out of the iPhone country rows, so its id
        // isn't kept.
        track("habit tracker", "gb", Platform::ipad);
    }
    // Returns the id of the tracked row, not of the query. Use query_of wherever a check, rank or
    // answer needs the query.
    std::int64_t track(std::string_view text, core::CountryCode country,
                       Platform platform = Platform::iphone) {
        const auto query = ensure_query(db(), text, country, platform).value();
        exec("INSERT INTO tracked (product_id,query_id,added_at,note) VALUES (?1,?2,0,'n')",
             product, query);
        return tracked_of(query);
    }
    std::int64_t tracked_of(std::int64_t query) {
        return scalar<std::int64_t>("SELECT max(id) FROM tracked WHERE query_id=?1", query);
    }
    std::int64_t query_of(std::int64_t tracked) {
        return scalar<std::int64_t>("SELECT query_id FROM tracked WHERE id=?1", tracked);
    }

    std::int64_t app = 0, product = 0, us = 0, de = 0, fr = 0;
};

TEST(RatingsScore, GrowsWithTheLogOfTheCountUpToEight) {
    EXPECT_DOUBLE_EQ(ratings_score(nullopt), 0);
    EXPECT_DOUBLE_EQ(ratings_score(0), 0);
    // The values fit 1.6 times the base-10 logarithm of the count plus one: 9 gives 1.6 and 99,999
    // gives 8. One more rating would pass 8, so the last case shows the cap.
    EXPECT_NEAR(ratings_score(9), 1.6, 1e-12);
    EXPECT_DOUBLE_EQ(ratings_score(99'999), 8);
    EXPECT_DOUBLE_EQ(ratings_score(100'000), 8);
}

TEST_F(KeywordDetailTest, LatestAnswerWithScoredTopApps) {
    // Holds both keyword words, in another order and with a plural, and still counts as a match in
    // the name.
    const auto named = add_app("Tracker for Habits");
    const auto plain = add_app("Plain");
    const auto query = query_of(us);
    // The stored difficulty is 30, but one of its two parts is null. The detail then reports no
    // difficulty at all, where the country test below, with both parts stored, gets its 40.
    latest(query, noon, 120, fmt::format("[[{},9,4.5],[{},null,null]]", named, plain), 30, 1.5,
           nullopt);
    // A covered week for the country turns a missing popularity value from waiting into none.
    exec(
        "INSERT INTO popularity_weeks (country,week,source,covered,at) VALUES "
        "('us','w','apple',1,0)");

    auto info = keyword_detail(db(), query, std::nullopt);
    ASSERT_TRUE(info) << db_error_text(info.error());
    EXPECT_EQ(info->text, "Habit Tracker");
    EXPECT_EQ(info->country, "us");
    EXPECT_EQ(info->checked_at, noon);
    EXPECT_EQ(info->total, 120);
    EXPECT_EQ(info->difficulty, nullopt);  // from_names missing
    EXPECT_EQ(info->popularity, Popularity::none());
    ASSERT_EQ(info->top.size(), 2u);
    EXPECT_EQ(info->top[0].rank, 1);
    EXPECT_TRUE(info->top[0].in_name);
    EXPECT_EQ(info->top[0].from_name, 2);
    EXPECT_NEAR(info->top[0].from_ratings, 1.6, 1e-12);
    EXPECT_EQ(info->top[0].ratings, 9u);
    EXPECT_EQ(info->top[0].rating, 4.5);
    EXPECT_EQ(info->top[1].app.name, "Plain");
    EXPECT_FALSE(info->top[1].in_name);
    EXPECT_EQ(info->top[1].from_ratings, 0);
    // The keyword is tracked, but no product was passed, so neither country rows nor a tracked id
    // are filled in.
    EXPECT_TRUE(info->countries.empty());
    EXPECT_EQ(info->tracked_id, nullopt);

    latest(query, noon, 120, "[[9999,null,null]]");
    EXPECT_TRUE(keyword_detail(db(), query, std::nullopt).error().is(DbErrorKind::not_found));
    latest(query, noon, 120, "{}");
    EXPECT_TRUE(keyword_detail(db(), query, std::nullopt).error().is(DbErrorKind::json));
    EXPECT_TRUE(keyword_detail(db(), 999, std::nullopt).error().is(DbErrorKind::not_found));
}

TEST_F(KeywordDetailTest, OnlyAnArrayOfTopEntriesReads) {
    const auto app_id = add_app("Some app");
    const auto query = query_of(us);
    struct Case {
        std::string top;
        bool reads;
    };
    const auto id = std::to_string(app_id);
    // An entry is exactly an app id, a count or null, and a rating or null. The id can't be
    // negative or have a fraction, the count must be whole, and the rating may be any JSON number.
    // Spaces are fine, but text after the closing bracket is not.
    const Case cases[] = {
        {"[]", true},
        {" [ [" + id + ",null,null] ] ", true},
        {"[[" + id + ",0,4],[" + id + ",12,-1.5e0]]", true},
        {"", false},
        {"{}", false},
        {"[1]", false},
        {"[[" + id + ",2]]", false},
        {"[[" + id + ",2,3,4]]", false},
        {"[[-1,null,null]]", false},
        {"[[" + id + ".5,null,null]]", false},
        {"[[" + id + ",\"9\",null]]", false},
        {"[[" + id + ",2.5,null]]", false},
        {"[[" + id + ",null,true]]", false},
        {"[[[" + id + "]]]", false},
        {"[[" + id + ",null,null]", false},
        {"[[" + id + ",null,null]] []", false},
    };
    for (const auto& c : cases) {
        latest(query, noon, 1, c.top);
        auto info = keyword_detail(db(), query, std::nullopt);
        if (c.reads) {
            EXPECT_TRUE(info) << c.top;
        } else {
            // Stops here if the text was read after all, because error() may not be asked of a
            // result that holds a value.
            ASSERT_FALSE(info) << c.top;
            // The kind matters: an entry with id -1 must fail as bad JSON, not as an app that
            // wasn't found.
            EXPECT_TRUE(info.error().is(DbErrorKind::json)) << c.top;
        }
    }
    latest(query, noon, 1, "[[" + id + ",7,2.5]]");
    const auto info = keyword_detail(db(), query, std::nullopt).value();
    ASSERT_EQ(info.top.size(), 1u);
    EXPECT_EQ(info.top[0].ratings, 7u);
    EXPECT_EQ(info.top[0].rating, 2.5);
}

TEST_F(KeywordDetailTest, CountriesOfTheProductOnTheSameDevice) {
    // Checks before this day say nothing about the app, which is why the French check five days
    // ago reads as never checked and not as missing from the results.
    watch(app, today - 2);
    // us: ranked 4 on its newest check; de: answered today without the app; fr: answered before
    // the app was watched.
    check(query_of(us), today);
    rank(query_of(us), app, today, 4);
    latest(query_of(us), noon, 100, "[]", 40, 1.0, 2.0);
    check(query_of(de), today);
    latest(query_of(de), noon, 80, "[]");
    check(query_of(fr), today - 5);
    latest(query_of(fr), at_day(today - 5), 60, "[]");

    auto info = keyword_detail(db(), query_of(us), product).value();
    EXPECT_EQ(info.tracked_id, us);
    EXPECT_EQ(info.note, "n");
    // Four rows are tracked, but the British one is for iPad. France leads because the product's
    // list lacks it, then de and us follow by their places 0 and 1.
    ASSERT_EQ(info.countries.size(), 3u);
    EXPECT_EQ(info.countries[0].country, "fr");
    EXPECT_EQ(info.countries[0].rank, RankState::never_checked());
    EXPECT_EQ(info.countries[1].country, "de");
    // The 80 is the total of the German answer, not the 100 of the keyword being shown.
    EXPECT_EQ(info.countries[1].rank, RankState::not_in_results(80));
    EXPECT_EQ(info.countries[2].country, "us");
    EXPECT_EQ(info.countries[2].rank, RankState::ranked(4, 100));
    EXPECT_EQ(info.countries[2].difficulty, 40);
    EXPECT_EQ(info.countries[2].popularity, Popularity::waiting());

    // A product without an App Store app sees nothing ranked.
    exec("UPDATE products SET ios_app=NULL");
    const auto without_app = keyword_detail(db(), query_of(us), product).value();
    for (const auto& row : without_app.countries)
        EXPECT_EQ(row.rank, RankState::never_checked());
    EXPECT_TRUE(keyword_detail(db(), query_of(us), 999).error().is(DbErrorKind::not_found));
}

TEST_F(KeywordDetailTest, AProductThatTracksTheKeywordOnlyElsewhere) {
    const auto other = ensure_query(db(), "habit tracker", "it", Platform::iphone).value();
    // The product doesn't track this Italian query, so there is no tracked id or note, yet its
    // three iPhone countries for the text are still listed.
    auto info = keyword_detail(db(), other, product).value();
    EXPECT_EQ(info.tracked_id, nullopt);
    EXPECT_EQ(info.note, nullopt);
    EXPECT_EQ(info.countries.size(), 3u);
    // Nothing is tracked on the Mac, so the rows are empty though the text matches.
    const auto mac = ensure_query(db(), "habit tracker", "us", Platform::mac).value();
    EXPECT_TRUE(keyword_detail(db(), mac, product).value().countries.empty());
}

TEST_F(KeywordDetailTest, PopularityOfAnyText) {
    exec("INSERT INTO popularity (country,norm,value) VALUES ('us','habit tracker',61)");
    // The lookup trims the ends, joins inner spaces and ignores case before it matches the stored
    // norm.
    EXPECT_EQ(keyword_popularity(db(), "us", "  HABIT   Tracker ").value(), Popularity::known(61));
    EXPECT_EQ(keyword_popularity(db(), "gb", "habit tracker").value(), Popularity::waiting());
}

TEST_F(KeywordDetailTest, KeywordNotesLogAnUndoUnlessByYou) {
    ASSERT_TRUE(set_keyword_note(db(), us, "  mine  ", "you"));
    EXPECT_EQ(scalar<std::string>("SELECT note FROM tracked WHERE id=?1", us), "mine");
    EXPECT_EQ(scalar<std::int64_t>("SELECT count(*) FROM undo_log"), 0);
    // The author is compared exactly, so "You" with a capital gets an undo entry where "you" got
    // none.
    for (const std::string by : {"You", "import", "Claude"}) {
        // A note of nothing but blanks is trimmed to an empty one, which clears the note.
        ASSERT_TRUE(set_keyword_note(db(), us, " \t ", by));
        EXPECT_EQ(scalar<std::string>("SELECT note FROM tracked WHERE id=?1", us), "");
        const auto entry = scalar<std::int64_t>("SELECT max(id) FROM undo_log");
        EXPECT_EQ(scalar<std::string>("SELECT label||'/'||by FROM undo_log WHERE id=?1", entry),
                  "Changed a keyword note/" + by);
        // Undoing brings back "mine", so the next author starts from the same note and the check
        // stays meaningful.
        ASSERT_TRUE(apply_undo(db(), entry));
        EXPECT_EQ(scalar<std::string>("SELECT note FROM tracked WHERE id=?1", us), "mine");
    }
    const auto entries = scalar<std::int64_t>("SELECT count(*) FROM undo_log");
    EXPECT_TRUE(set_keyword_note(db(), 999, "x", "Claude").error().is(DbErrorKind::not_found));
    // A note for an unknown row fails without leaving an undo entry behind.
    EXPECT_EQ(scalar<std::int64_t>("SELECT count(*) FROM undo_log"), entries);
}

TEST_F(KeywordDetailTest, TranslationsOfStoredKeywords) {
    using Items = std::vector<std::pair<std::string, std::string>>;
    // An unknown keyword is skipped and left out of the count; it is not an error.
    EXPECT_EQ(set_translation(db(), Items{{"unknown", "x"}}, "en", "DeepL").value(), 0u);
    // Both items match the same keyword. The result counts the items applied, 2, and the later
    // text replaces the earlier one.
    EXPECT_EQ(
        set_translation(db(), Items{{"HABIT tracker", " first "}, {"habit tracker", "second"}},
                        "en", "Claude")
            .value(),
        2u);
    EXPECT_EQ(scalar<std::string>("SELECT text||'/'||by FROM translations"), "second/Claude");
}

// After the move west each country's place is the app's in the latest answer, stored under the
// day before the check that came first; the product watched from the later day on is not in its
// results.
using WestMoveDetailTest = testing_support::WestMoveTest;
TEST_F(WestMoveDetailTest, TheCountryRowHasThePlaceInTheLatestAnswer) {
    const auto mine = keyword_detail(db(), query, 1);
    ASSERT_TRUE(mine) << db_error_text(mine.error());
    EXPECT_EQ(mine->checked_at, kLosAngeles);
    ASSERT_EQ(mine->top.size(), 5u);
    EXPECT_EQ(mine->top[1].app.key, "5000001");
    ASSERT_EQ(mine->countries.size(), 1u);
    // The app is second in the top list of five, and the country row has to agree with that,
    // giving place 2 of 5.
    EXPECT_EQ(mine->countries[0].rank, RankState::ranked(2, 5));
    const auto late = keyword_detail(db(), query, 2).value();
    ASSERT_EQ(late.countries.size(), 1u);
    EXPECT_EQ(late.countries[0].rank, RankState::not_in_results(5));
}

}  // namespace
}  // namespace velmora::db
