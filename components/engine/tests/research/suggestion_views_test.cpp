/*
 * Runs the suggestion views on a database filled by hand and checks their rows, their JSON and the
 * refresh jobs they leave behind. The views answer at once from the cached lists. The list view,
 * and the tail view when given a text, also queue a job for a list that is absent or, in the list
 * view, too old; the tracked-keyword tail and the brand view queue none.
 */
#include "velmora/engine/research/suggestion_views.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "checks/support/check_engine.hpp"
#include "velmora/db/results/suggestions.hpp"

namespace velmora::engine {
namespace {

using List = std::vector<std::string>;

class SuggestionViews : public testing::CheckEngineTest {
  protected:
    void cache(core::CountryCode country, const std::string& start, List list,
               std::int64_t ago = 0) {
        // ago is in seconds, which lets the tests tell an age of 86'400 from one of 86'401.
        clock.set_now_secs(kStart - ago);
        ASSERT_TRUE(db::store_suggestions(*db, country, start, list));
        clock.set_now_secs(kStart);
    }
    List job_keys() {
        auto reader = db::read_connection(*db);
        // Without a fixed order the database may return the rows as it likes, and a check on the
        // first key would mean nothing.
        auto rows = reader->query_all<std::string>("SELECT key FROM jobs ORDER BY id").value();
        return List(rows.begin(), rows.end());
    }
};

TEST_F(SuggestionViews, TailOfOneTextQueuesARefreshOnceWhenNothingIsCached) {
    product(1, "app", "Mine", std::nullopt, {"us"});
    for (int call = 0; call < 2; ++call) {
        auto got = long_tail_suggestions(*engine, 1, "us", std::string(" Photo  Filter"));
        ASSERT_TRUE(got);
        ASSERT_EQ(got->size(), 1u);
        EXPECT_EQ((*got)[0].keyword, "photo filter");
        EXPECT_EQ((*got)[0].at, std::nullopt);
        EXPECT_TRUE((*got)[0].searches.empty());
    }
    // The text is normalised before it becomes the key, which is what lets the second call fall on
    // the same job.
    EXPECT_EQ(job_keys(), List{"hints:photo filter:us"});
    EXPECT_EQ(value<std::int64_t>("SELECT priority FROM jobs"), 1);
    EXPECT_EQ(value<std::string>("SELECT source FROM jobs"), "apple_hints");
    EXPECT_EQ(count("runs"), 0);  // queued outside any run
    // Each call hands its job over again; the queue merges it by key.
    EXPECT_EQ(types(take_events()), (List{"progress", "progress"}));
}

TEST_F(SuggestionViews, TailOfTrackedKeywordsNeverQueuesAndCountsPlacesInTheStoresList) {
    product(1, "app", "Mine", std::nullopt, {"us"});
    track(1, 10, "photo", "us");
    track(1, 11, "Photo ", "us", "ipad");  // the same start on another device, not iPhone
    track(1, 12, "maps", "us");
    track(1, 13, "photo collage", "us");
    cache("us", "photo", {" photo collage ", "PHOTO", "photo booth", "photo editor"}, 30);
    auto got = long_tail_suggestions(*engine, 1, "us", std::nullopt);
    ASSERT_TRUE(got) << api_error_text(got.error());
    ASSERT_EQ(got->size(), 3u);  // photo, maps, photo collage
    const auto& photo = (*got)[0];
    EXPECT_EQ(photo.keyword, "photo");
    EXPECT_EQ(photo.at, kStart - 30);
    // PHOTO is the start itself and is left out, but it keeps place 2, so photo booth stays at 3.
    // Spaces are trimmed before a text is matched with the tracked keywords, hence true for photo
    // collage.
    EXPECT_EQ(photo.searches, (std::vector<TailEntry>{{"photo collage", 1, true},
                                                      {"photo booth", 3, false},
                                                      {"photo editor", 4, false}}));
    EXPECT_EQ((*got)[1].keyword, "maps");
    EXPECT_EQ((*got)[1].at, std::nullopt);
    // maps has no cached list, yet without a text nothing is queued for it.
    EXPECT_TRUE(job_keys().empty());
    EXPECT_TRUE(take_events().empty());
    EXPECT_EQ(tail_suggestions_json(*got)[0]["searches"][1].dump(),
              R"({"text":"photo booth","place":3,"tracked":false})");
}

TEST_F(SuggestionViews, AnUnknownProductIsNotFoundWithoutText) {
    auto got = long_tail_suggestions(*engine, 9, "us", std::nullopt);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code, api_code::not_found);
    // With a text the unknown product is no error: the one row is made from the text.
    auto with_text = long_tail_suggestions(*engine, 9, "us", std::string("maps"));
    ASSERT_TRUE(with_text);
    EXPECT_EQ(with_text->size(), 1u);
    EXPECT_FALSE(brand_suggestions(*engine, 9, "us"));
}

TEST_F(SuggestionViews, ListsReadTwelvePairsAndRefreshThoseOlderThanADay) {
    cache("us", "a", {"a1"}, 86'400);
    cache("de", "a", {"a2"}, 86'401);
    // Five starts in four countries make 20 pairs, and the first twelve are kept: four each for A,
    // the blank and b.
    const auto pairs = list_pairs({"A", "   ", "b", "c", "d"}, {"us", "de", "fr", "gb"});
    ASSERT_EQ(pairs.size(), kMaxListPairs);
    // The blank start takes its four pairs too, so "c" is cut off.
    EXPECT_EQ(pairs.back(), (std::pair<std::string, std::string>{"b", "gb"}));
    auto got = suggestion_lists(*engine, pairs);
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), 8u);  // the blank start gives no rows
    EXPECT_EQ((*got)[0].start, "a");
    EXPECT_EQ((*got)[0].list, List{"a1"});
    EXPECT_EQ((*got)[0].at, kStart - 86'400);
    // One second past a day the list is still shown, though a refresh is queued for it.
    EXPECT_EQ((*got)[1].list, List{"a2"});
    EXPECT_EQ((*got)[2].list, std::nullopt);
    const auto keys = job_keys();
    EXPECT_EQ(keys.size(), 7u);  // all but the one cached exactly a day ago
    EXPECT_EQ(keys.front(), "hints:a:de");
    EXPECT_EQ(suggest_list_rows_json(*got)[2].dump(),
              R"({"start":"a","country":"fr","at":null,"list":null})");
}

TEST_F(SuggestionViews, BrandsFollowTheOwnAppAndEachCompetitorWithTheirReach) {
    app(5, "555", "Trailmap: Hiking GPS");
    app(6, "666", "Komoot");
    app(7, "com.play", "Play Only", "play");
    product(1, "app", "Mine", 5, {"us"});
    rival(2, 1, "Komoot", 6);
    rival(3, 1, "Play Only", std::nullopt, 7);
    cache("us", "trailmap", {"trailmap", " trailmap pro ", "Trailmap"});
    exec("INSERT INTO reach VALUES ('us','trailmap',100,3,2),('us','trailmap',104,2,1)");
    auto got = brand_suggestions(*engine, 1, "us");
    ASSERT_TRUE(got) << api_error_text(got.error());
    // The own app and Komoot; the competitor with just a Play app gives no row.
    ASSERT_EQ(got->size(), 2u);
    const auto& own = (*got)[0];
    EXPECT_EQ(own.name, "trailmap");
    EXPECT_TRUE(own.own);
    // The brand's own name is dropped in either spelling, and the rest is trimmed.
    EXPECT_EQ(own.after, List{"trailmap pro"});
    EXPECT_EQ(own.at, kStart);
    ASSERT_TRUE(own.suggested);
    // Day 104 is the newest reading, with 2 letters and place 1; before is the 3 letters of day
    // 100.
    EXPECT_EQ(*own.suggested, (db::Suggestion{2, 1, 3, 104}));
    EXPECT_EQ((*got)[1].rival_id, 2);
    EXPECT_EQ((*got)[1].suggested, std::nullopt);
    EXPECT_TRUE((*got)[1].after.empty());
    EXPECT_TRUE(job_keys().empty());
    EXPECT_EQ(brand_suggestions_json(*got)[0]["suggested"].dump(),
              R"({"letters":2,"place":1,"before":3,"day":104})");

    product(8, "idea", "No app", std::nullopt, {"us"});
    // No app means no brand to follow, which is an empty answer and not an error.
    auto none = brand_suggestions(*engine, 8, "us");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

}  // namespace
}  // namespace velmora::engine
