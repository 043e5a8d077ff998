/*
 * Drives fetch_suggestions and the starter lists against a scripted store source that records its
 * calls. fetch_suggestions normalises the start, answers from the cached row while it is under a
 * week old, and otherwise asks the store and saves both the row and the day's list. join_starters
 * turns a name and subtitle into ideas, asks the store for up to four of them at the same time and
 * adds what it suggests; product_starters does the same from a product's stored page.
 */
#include "velmora/engine/research/suggestions.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "checks/support/check_engine.hpp"
#include "velmora/core/pages/keyword_lists.hpp"
#include "velmora/db/library/page_snapshots.hpp"
#include "velmora/db/results/suggestions.hpp"

namespace velmora::engine {
namespace {

using List = std::vector<std::string>;

class Suggestions : public testing::CheckEngineTest {
  protected:
    // The text goes into the query as it stands, so a WHERE clause may follow the table name.
    std::int64_t rows(const std::string& table) { return count(table); }
    void cache(core::CountryCode country, const std::string& start, List list, std::int64_t ago) {
        clock.set_now_secs(kStart - ago);
        ASSERT_TRUE(db::store_suggestions(*db, country, start, list));
        clock.set_now_secs(kStart);
    }
};

TEST_F(Suggestions, AWhiteSpaceStartAsksNothingAndStoresNothing) {
    // The last start holds a tab and a zero-width space, which count as blank too.
    for (const std::string start : {"", "   ", "\t\u200b "}) {
        auto got = fetch_suggestions(*engine, start, "us");
        ASSERT_TRUE(got) << start;
        EXPECT_TRUE(got->empty());
    }
    EXPECT_TRUE(source->calls().empty());
    EXPECT_EQ(rows("suggestions"), 0);
    EXPECT_EQ(rows("suggest_days"), 0);
}

TEST_F(Suggestions, SpellingsOfOneStartShareOneRowAndTheStoreSeesTheNormalisedForm) {
    // The answer is filed under the normalised start; a request spelled otherwise would not match
    // it.
    source->hints.add("photo editor:us", List{"photo editor pro", "photo editor free"});
    auto first = fetch_suggestions(*engine, "Photo  Editor ", "us");
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, (List{"photo editor pro", "photo editor free"}));
    auto second = fetch_suggestions(*engine, "PHOTO EDITOR", "us");
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, *first);
    EXPECT_EQ(source->calls(), List{"hints:photo editor:us"});
    EXPECT_EQ(rows("suggestions WHERE start='photo editor'"), 1);
    EXPECT_EQ(rows("suggestions"), 1);
}

TEST_F(Suggestions, AWeekOldListIsAskedAgain) {
    struct Case {
        std::int64_t age;
        bool asks;
    };
    // A week is 604'800 seconds: one second less is still fresh, exactly a week is not.
    for (const auto& c : {Case{604'799, false}, Case{604'800, true}, Case{0, false}}) {
        // The cases share one database, so the row left by the case before goes first.
        exec("DELETE FROM suggestions");
        source->hints.add("maps:de", List{"maps new"});
        cache("de", "maps", {"maps old"}, c.age);
        // Calls add up over the cases, so the number asked is a difference.
        const auto before = source->count("hints:");
        auto got = fetch_suggestions(*engine, "maps", "de");
        ASSERT_TRUE(got);
        EXPECT_EQ(source->count("hints:") - before, c.asks ? 1u : 0u) << c.age;
        EXPECT_EQ(*got, c.asks ? List{"maps new"} : List{"maps old"}) << c.age;
    }
}

TEST_F(Suggestions, AFailedRequestKeepsTheOldRowAndResearchAnswersEmpty) {
    // 700'000 seconds is past the week, so the store is asked.
    cache("us", "fit", {"fitness"}, 700'000);
    source->hints.add("fit:us", std::unexpected(stores::StoreError::slowed(std::nullopt)));
    auto hints = fetch_suggestions(*engine, "fit", "us");
    ASSERT_FALSE(hints);
    EXPECT_EQ(hints.error().code, api_code::store_slowed);
    EXPECT_EQ(hints.error().message, api_message::store_slowed);
    // The error becomes an empty list here; the old row is not offered in its place.
    EXPECT_EQ(suggestions_for_start(*engine, std::string("fit"), "us"), List{});
    auto stored = db::stored_suggestions(*db, "us", "fit").value();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->first, kStart - 700'000);
    EXPECT_EQ(stored->second, List{"fitness"});
    EXPECT_EQ(suggestions_for_start(*engine, std::nullopt, "us"), List{});
}

TEST_F(Suggestions, AStoreWithoutTheListIsNotFoundAndAnUnknownCountryIsNotAsked) {
    source->hints.add("fit:de", std::unexpected(stores::StoreError::not_found()));
    auto got = fetch_suggestions(*engine, "fit", "de");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code, api_code::not_found);
    EXPECT_EQ(got.error().message, api_message::not_in_store);

    // Counted after the de request, so an equal count later shows that xx never reached the
    // source.
    const auto asked = source->calls().size();
    auto unknown = fetch_suggestions(*engine, "fit", "xx");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().code, api_code::not_found);
    EXPECT_EQ(unknown.error().message, api_message::not_in_store);
    EXPECT_EQ(source->calls().size(), asked);
}

TEST_F(Suggestions, TwoAnswersOnOneDayKeepOneDayRowWithTheLaterList) {
    source->hints.add("run:us", List{"running"});
    source->hints.add("run:us", List{"runner"});
    ASSERT_TRUE(fetch_suggestions(*engine, "run", "us"));
    exec("UPDATE suggestions SET at=0");  // stale, so the second call asks again
    clock.set_now_secs(kStart + 60);
    ASSERT_TRUE(fetch_suggestions(*engine, "run", "us"));
    // The second list, one minute later, replaces the first in the day's row.
    EXPECT_EQ(rows("suggest_days"), 1);
    EXPECT_EQ(value<std::string>("SELECT list FROM suggest_days"), R"(["runner"])");
}

TEST(StarterList, PushKeepsOneEntryPerNormalisedText) {
    std::vector<StarterText> list;
    push_starter(list, "Photo Editor", "name");
    push_starter(list, "photo  editor", "store");
    push_starter(list, "", "store");
    push_starter(list, "filters", "subtitle");
    // The first spelling and its label win, and the empty text is dropped.
    EXPECT_EQ(list, (std::vector<StarterText>{{"Photo Editor", "name"}, {"filters", "subtitle"}}));
}

class Starters : public Suggestions {
  protected:
    // Every store call waits until `n` calls are in flight together (or a generous time passed),
    // so a join that asked one after the other shows a maximum of one.
    void expect_together(int n) {
        // wait_for lets go of the mutex while it waits, so other calls can arrive. The count is
        // never reset: once n calls have come, later ones pass at once. After ten seconds a call
        // goes on alone, so a join that asks in turn fails the check and does not hang.
        source->during_call = [this, n](const std::string&) {
            std::unique_lock lock(mutex);
            ++arrived;
            ready.notify_all();
            ready.wait_for(lock, std::chrono::seconds(10), [&] { return arrived >= n; });
        };
    }
    std::mutex mutex;
    std::condition_variable ready;
    int arrived = 0;
};

TEST_F(Starters, TwoIdeasAskTheStoreTwiceAtOnceAndAddAtMostSixEach) {
    // "Zenly" and "Maps" give the ideas "zenly" (name) and "maps" (subtitle).
    List many;
    for (int i = 0; i < 10; ++i)
        many.push_back("zenly " + std::to_string(i));
    source->hints.add("zenly:us", many);
    // maps is already an idea and Zenly 1 is already there from the first list, so this answer
    // adds maps offline alone.
    source->hints.add("maps:us", List{"maps", "Zenly 1", "maps offline"});
    expect_together(2);
    auto got = join_starters(*engine, "Zenly", "Maps", "us");
    EXPECT_EQ(source->count("hints:"), 2u);
    EXPECT_EQ(source->max_in_flight(), 2);
    std::vector<StarterText> want{{"zenly", "name"}, {"maps", "subtitle"}};
    // Of the ten zenly texts the first six are taken.
    for (int i = 0; i < 6; ++i)
        want.push_back({"zenly " + std::to_string(i), "store"});
    want.push_back({"maps offline", "store"});
    EXPECT_EQ(got, want);
}

TEST_F(Starters, FourIdeasRunTogetherAndTheListStopsAtForty) {
    const std::string name = "alpha bravo charlie delta echo foxtrot golf hotel india juliet";
    const auto ideas = core::starter_keywords(name, "kilo lima mike november oscar papa");
    ASSERT_GE(ideas.size(), 17u);  // with six store entries each, more than 40
    // Four ideas are asked, so 17 ideas and 4 x 6 store entries make 41, one above the limit.
    for (std::size_t i = 0; i < 4; ++i) {
        List list;
        for (int j = 0; j < 8; ++j)
            list.push_back("store " + std::to_string(i) + " " + std::to_string(j));
        source->hints.add(ideas[i] + ":us", list);
    }
    expect_together(4);
    auto got = join_starters(*engine, name, "kilo lima mike november oscar papa", "us");
    EXPECT_EQ(source->max_in_flight(), 4);
    ASSERT_EQ(got.size(), kMaxStarters);
    // Ideas go in before store entries, so the last one is a store entry unless the ideas alone
    // fill the list.
    EXPECT_EQ(got.back().from, ideas.size() >= kMaxStarters ? "name" : "store");
}

TEST_F(Starters, AProductStartsFromItsStoredPageInItsFirstCountry) {
    // The app is called Zenly but the stored page says Trailmap, so the result shows which of the
    // two was read.
    app(5, "555", "Zenly");
    product(1, "app", "Zenly", 5, {"gb", "us"});
    core::AppInfo page;
    page.key = "555";
    page.name = "Trailmap";
    page.subtitle = "Hiking";
    ASSERT_TRUE(db::save_page(*db, "gb", page, std::nullopt, kStart));
    // Answers are set for gb, the product's first country.
    source->hints.add("trailmap:gb", List{"trailmap app"});
    source->hints.add("hiking:gb", List{});
    auto got = product_starters(*engine, 1);
    ASSERT_TRUE(got) << api_error_text(got.error());
    EXPECT_EQ(*got, (std::vector<StarterText>{
                        {"trailmap", "name"}, {"hiking", "subtitle"}, {"trailmap app", "store"}}));
    auto missing = product_starters(*engine, 99);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, api_code::not_found);
}

}  // namespace
}  // namespace velmora::engine
