/*
 * Checks search_library, which looks for a text in products, rivals, tracked keywords, notes and
 * reviews and returns the hits as one list, group after group. The first test fills the groups
 * with rows that match in different ways and pins the full order. The others cover blank input,
 * limits, wildcards and rows shared between products. Keyword hits also carry a rank state, so the
 * tests store checks, ranks and latest answers beside the texts. The last test reads that state
 * where the latest answer lies under an earlier day.
 */
#include "velmora/db/keywords/local_search.hpp"

#include <gtest/gtest.h>

#include "keyword_store_fixture.hpp"
#include "velmora/db/keywords/queries.hpp"
#include "west_move_fixture.hpp"

namespace velmora::db {
namespace {

using core::Platform;

class LocalSearchTest : public testing_support::KeywordStoreTest {
  protected:
    // The note is searched along with the keyword's text, so a test can make a keyword match
    // through its note alone. Products tracking the same text and country share one query, and
    // with it one latest answer.
    std::int64_t track(std::int64_t product, std::string_view text, core::CountryCode country,
                       std::string_view note = "") {
        const auto query = ensure_query(db(), text, country, Platform::iphone).value();
        exec("INSERT INTO tracked (product_id,query_id,added_at,note) VALUES (?1,?2,0,?3)", product,
             query, note);
        return query;
    }
    // The time doubles as the review's key, so give each review of an app its own value. Reviews
    // are listed newest first, which makes it decide their order too.
    void review(std::int64_t app, std::string_view title, std::string_view body, std::int64_t at) {
        exec(
            "INSERT INTO reviews (app_id,country,key,stars,title,body,at,lang,seen_at) VALUES "
            "(?1,'us',?2,4,?3,?4,?5,'en',0)",
            app, std::to_string(at), title, body, at);
    }
    // Joins kind and title so that one comparison covers which rows were found, their group and
    // their order.
    std::vector<std::string> kinds(const std::vector<SearchHit>& hits) {
        std::vector<std::string> out;
        for (const auto& hit : hits)
            out.push_back(hit.kind + ":" + hit.title);
        return out;
    }
};

TEST_F(LocalSearchTest, FiveGroupsInTheirOwnOrder) {
    const auto ios = add_app("Sleep Well");
    const auto play = add_app("Sleep Well Play", "play");
    const auto mine = add_product("Calm Sleep", ios, "app", 0, play);
    const auto idea = add_product("Dream idea", std::nullopt, "idea", 1);
    // The name has no "sleep" in it, so this product is found through its tagline, which then
    // becomes the hit's detail.
    exec("UPDATE products SET tagline='sleep better',note='secret' WHERE id=?1", idea);
    // Matches through its note only.
    exec(
        "INSERT INTO products (kind,name,note,position,created_at) VALUES ('app','Hidden','sleep "
        "notes',2,0)");
    // Stored as unreleased but reported with the kind app. Its name begins with the search text,
    // which puts it ahead of Calm Sleep despite position 3 against 0.
    add_product("Sleep Lab", std::nullopt, "unreleased", 3);
    add_product("Unrelated", std::nullopt, "app", 4);
    const auto rival_app = add_app("Sleepy Rival");
    // Other matches only through its app's name, Sleepy Rival, and comes after Sleep Pro, whose
    // own name matches.
    exec(
        "INSERT INTO rivals (product_id,name,ios_app,created_at) VALUES "
        "(?1,'Other',?2,0),(?1,'Sleep Pro',NULL,0)",
        mine, rival_app);
    const auto long_query = track(mine, "sleep sounds for babies", "us");
    const auto short_query = track(mine, "sleep", "gb");
    // Found by its note, in capitals, and listed after the two keywords whose text matches.
    track(idea, "white noise", "us", "good for SLEEP");
    check(short_query, today);
    rank(short_query, ios, today, 2);
    latest(short_query, noon, 70);
    // An answer without a rank for the app, so the hit reads as not in the results of 20.
    latest(long_query, noon, 20);
    // The note of day 5 is expected before the one of day 1.
    exec(
        "INSERT INTO annotations (product_id,day,text) VALUES (?1,1,'old sleep note'),(?1,5,'new "
        "sleep note')",
        mine);
    // With no title, the hit takes the review's body as its title.
    review(ios, "", "I sleep so well with this app every single night", 10);
    review(play, "Great for sleep", "Sleeping sounds", 20);
    // No product owns this app; it is only a rival's, so its review must stay out although it
    // matches.
    review(rival_app, "Rival sleep", "not ours", 30);

    // Surrounding blanks and capitals must not change what is found.
    auto hits = search_library(db(), "  SLEEP ", 10);
    ASSERT_TRUE(hits) << db_error_text(hits.error());
    EXPECT_EQ(kinds(*hits), (std::vector<std::string>{
                                "app:Sleep Lab",
                                "app:Calm Sleep",
                                "idea:Dream idea",
                                "app:Hidden",
                                "rival:Sleep Pro",
                                "rival:Other",
                                "keyword:sleep",
                                "keyword:sleep sounds for babies",
                                "keyword:white noise",
                                "note:new sleep note",
                                "note:old sleep note",
                                "review:Great for sleep",
                                "review:I sleep so well with this app every single night",
                            }));
    // Indexes follow the list above: 0 to 3 are products, 4 and 5 rivals, 6 to 8 keywords, 9 and
    // 10 notes, 11 and 12 reviews.
    const auto& product_hit = (*hits)[1];
    EXPECT_EQ(product_hit.detail, "");
    ASSERT_TRUE(product_hit.app);
    EXPECT_EQ(product_hit.app->id, ios);
    EXPECT_EQ(product_hit.product_id, mine);
    EXPECT_EQ((*hits)[2].detail, "sleep better");
    EXPECT_FALSE((*hits)[2].app);
    EXPECT_EQ((*hits)[5].detail, "Competitor of Calm Sleep");
    EXPECT_EQ((*hits)[5].app->name, "Sleepy Rival");
    EXPECT_TRUE((*hits)[5].id);
    const auto& keyword = (*hits)[6];
    EXPECT_EQ(keyword.id, short_query);
    EXPECT_EQ(keyword.country, "gb");
    EXPECT_EQ(keyword.rank, RankState::ranked(2, 70));
    EXPECT_EQ(keyword.detail, "Calm Sleep");
    EXPECT_EQ((*hits)[7].rank, RankState::not_in_results(20));
    EXPECT_EQ((*hits)[8].rank, RankState::never_checked());
    EXPECT_EQ((*hits)[9].product_id, mine);
    EXPECT_EQ((*hits)[11].app->id, play);
    EXPECT_EQ((*hits)[11].detail, "Sleeping sounds");
    EXPECT_EQ((*hits)[11].country, "us");
}

TEST_F(LocalSearchTest, EmptyTextsLimitsAndWildcards) {
    const auto app = add_app("A");
    const auto product = add_product("Alpha", app);
    add_product("Beta");
    track(product, "anything", "us");
    exec("INSERT INTO annotations (product_id,day,text) VALUES (?1,1,'note')", product);
    EXPECT_TRUE(search_library(db(), " \t ", 10).value().empty());
    EXPECT_TRUE(search_library(db(), "alpha", 0).value().empty());
    // Only wildcard characters: every row matches, and reviews are skipped (no words).
    auto all = search_library(db(), "%_", 10).value();
    EXPECT_EQ(kinds(all),
              (std::vector<std::string>{"app:Alpha", "app:Beta", "keyword:anything", "note:note"}));
    // The limit applies to each group and not to the whole list: one product, one keyword and one
    // note make 3.
    EXPECT_EQ(search_library(db(), "%_", 1).value().size(), 3u);
}

TEST_F(LocalSearchTest, OneHitPerTrackedRowAndSharedApps) {
    const auto app = add_app("Shared");
    const auto a = add_product("A", app);
    const auto b = add_product("B", app);
    const auto no_app = add_product("C");
    for (const core::CountryCode code :
         {core::CountryCode("us"), core::CountryCode("gb"), core::CountryCode("de")})
        track(a, "focus", code);
    const auto us = track(b, "focus", "us");
    // The us query is shared by all three products, so this one answer also reaches the product
    // without an app.
    latest(us, noon, 12);
    track(no_app, "focus", "us");
    review(app, "Focus", "helps me focus", 1);
    auto hits = search_library(db(), "focus", 40).value();
    auto count = [&](std::string_view kind) {
        return std::count_if(hits.begin(), hits.end(),
                             [&](const SearchHit& h) { return h.kind == kind; });
    };
    // Three countries for A and one row each for B and C.
    EXPECT_EQ(count("keyword"), 5);
    // One review, but two products have the app, so it is listed once for each.
    EXPECT_EQ(count("review"), 2);
    // Answered, and the product has no App Store app: not in the results.
    for (const auto& hit : hits) {
        if (hit.kind == "keyword" && hit.product_id == no_app) {
            EXPECT_EQ(hit.rank, RankState::not_in_results(12));
        }
    }
}

// After the move west a keyword found in the library carries the app's place in the latest
// answer, stored under the day before the check that came first.
using WestMoveSearchTest = testing_support::WestMoveTest;
TEST_F(WestMoveSearchTest, AKeywordHitHasThePlaceInTheLatestAnswer) {
    const auto hits = search_library(db(), "pomodoro", 10);
    ASSERT_TRUE(hits) << db_error_text(hits.error());
    // One query tracked by two products gives two hits, whose states differ because each product
    // has its own app.
    ASSERT_EQ(hits->size(), 2u);
    for (const auto& hit : *hits)
        EXPECT_EQ(hit.rank,
                  *hit.product_id == 1 ? RankState::ranked(2, 5) : RankState::not_in_results(5))
            << *hit.product_id;
}

}  // namespace
}  // namespace velmora::db
