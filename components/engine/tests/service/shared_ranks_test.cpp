/*
 * Checks how rankings held by the online service are fetched for tracked searches and later handed
 * over one at a time. The tests track keywords for a product, script the fake service and the fake
 * store where they need them, and then run lookup_shared_ranks. That call asks the service, has
 * the store supply a record for the app ids it got back, and leaves usable answers in
 * engine->shared_answers. take_shared_answer then removes one of them for a keyword, country and
 * platform. Ages are judged against the manual clock, which stands at kNow.
 */
#include "velmora/engine/service/shared_ranks.hpp"

#include <gtest/gtest.h>

#include "service/support/service_engine.hpp"
#include "velmora/core/time/rfc3339.hpp"
#include "velmora/db/keywords/tracked.hpp"
#include "velmora/db/library/product_edits.hpp"
#include "velmora/db/results/search_answers.hpp"
#include "velmora/engine/service/pool_payload.hpp"

namespace velmora::engine {
namespace {

using nlohmann::json;

class SharedRanksTest : public testing::ServiceEngineTest {
  protected:
    // Adds a product and tracks the keywords on iPhone in each given country, which is what gives
    // lookup_shared_ranks searches to ask about. The counter gives each product of a test its own
    // name. The check is an EXPECT because gtest's ASSERT macros cannot be used in a function that
    // returns a value.
    std::int64_t product(const std::vector<std::string>& keywords,
                         std::vector<core::CountryCode> countries = {"us"}) {
        db::NewProduct p;
        p.kind = "idea";
        p.name = "Idea " + std::to_string(++products_);
        p.countries = countries;
        const auto id = db::add_product(*engine->db, p).value();
        EXPECT_TRUE(db::track_keywords(*engine->db, id, keywords, countries, core::Platform::iphone,
                                       "you"));
        return id;
    }
    // Builds one row of a lookup answer as the service would send it. The nested pairs turn into a
    // JSON object because each starts with a string, while a braced list of ids passed as apps
    // turns into an array.
    static json result(std::string keyword, json apps, std::int64_t at,
                       std::string country = "us") {
        return {{"keyword", std::move(keyword)},
                {"country", std::move(country)},
                {"platform", "iphone"},
                {"at", core::rfc3339_text(at).value()},
                {"apps", std::move(apps)}};
    }
    // Counts the answers waiting to be taken. It locks the mutex that guards them, so a test must
    // not call it while holding that lock.
    std::size_t kept() {
        std::lock_guard lock(engine->shared_answers_mutex);
        return engine->shared_answers.size();
    }
    int products_ = 0;
};

// The tracked search, the service's row and the store's app are all in place, so the setting alone
// is what stops the lookup. It must stop it before any request goes out.
TEST_F(SharedRanksTest, NothingIsAskedWhileSharingIsOff) {
    product({"maps"});
    engine->settings.shared_results = false;
    fake.add_shared_result(result("maps", {1}, kNow));
    source->know("us", "1");
    lookup_shared_ranks(*engine);
    EXPECT_EQ(fake.request_count(), 0u);
    EXPECT_EQ(kept(), 0u);
}

TEST_F(SharedRanksTest, SearchesNotCheckedTodayAreAskedAHundredAtATime) {
    std::vector<std::string> keywords;
    for (int i = 0; i < 232; ++i) {
        keywords.push_back("keyword " + std::to_string(i));
    }
    // 232 searches less the 2 marked as checked below leave 230, which makes requests of 100, 100
    // and 30 items.
    product(keywords);
    // Two of them were checked today already.
    const auto queries = db::queries_to_check(*engine->db).value();
    // The query ids were read before this loop, as a search with an answer from today no longer
    // counts as one to check. One minute before kNow is 09:59 on the same day.
    for (int i = 0; i < 2; ++i) {
        db::SearchAnswer answer;
        answer.at = kNow - 60;
        ASSERT_TRUE(db::store_search_answer(*engine->db, queries[i].query_id, answer));
    }
    lookup_shared_ranks(*engine);
    const auto lookups = fake.requests_to("/v1/pool/lookup");
    ASSERT_EQ(lookups.size(), 3u);
    std::vector<std::size_t> sizes;
    for (const auto& entry : lookups) {
        sizes.push_back(entry.json()["items"].size());
        EXPECT_TRUE(entry.verified);
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{100, 100, 30}));
    // The two searches answered above are the first in the queue, so the first item asked about is
    // the third keyword. An item carries just these three fields.
    EXPECT_EQ(lookups[0].json()["items"][0],
              (json{{"country", "us"}, {"keyword", "keyword 2"}, {"platform", "iphone"}}));
}

TEST_F(SharedRanksTest, UsableAnswersAreKeptWithTheirLeadingRecords) {
    product({"Photo Editor", "maps", "notes", "late", "later"});
    for (const char* id : {"7", "8", "9", "1", "2", "3", "4", "5"}) {
        source->know("us", id);
    }
    json twelve = json::array();
    for (int i = 1; i <= 12; ++i) {
        twelve.push_back(i == 2 ? 99 : i);  // the store does not know 99
    }
    // The rows cover, in order, an id that is not a number, a list of twelve ids, a plain list, a
    // time 301 seconds ahead, a time 300 seconds ahead, a row without a country and a second row
    // for a search already answered.
    fake.set_lookup_answer(json{
        {"results",
         json::array({
             result("  PHOTO   editor", {7, 8, "x", 9}, kNow - 100),
             result("maps", twelve, kNow - 100), result("notes", {1, 2, 3, 4, 5}, kNow - 100),
             result("late", {1}, kNow + 301), result("later", {1}, kNow + 300),
             json{{"keyword", "nowhere"},
                  {"platform", "iphone"},
                  {"at", core::rfc3339_text(kNow).value()},
                  {"apps", {5}}},
             result("notes", {1, 2}, kNow - 50),  // replaces the earlier one for the same search
         })}});
    // The expected ids can be traced row by row: the first gives 7, 8 and 9, maps adds 1, 99, 3,
    // 4, 5, 6 and 10, and notes adds 2. Ids 11 and 12 are absent because just the first ten of a
    // ranking are looked up.
    lookup_shared_ranks(*engine);
    // Each key once per country, in one lookup.
    EXPECT_EQ(source->calls(), (std::vector<std::string>{"us:7,8,9,1,99,3,4,5,6,10,2"}));

    // The service wrote this keyword with extra spaces and a capital, yet it is found under its
    // plain form. The text "x" is dropped from the ranking and the numbers around it keep their
    // order.
    const auto photo = take_shared_answer(*engine, "photo editor", "us", core::Platform::iphone);
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->apps.size(), 3u);
    EXPECT_EQ(photo->ids, (std::vector<std::uint64_t>{7, 8, 9}));
    EXPECT_EQ(photo->source, "shared");
    EXPECT_EQ(photo->at, kNow - 100);

    // The store returned no record for some of the leading maps ids, 99 at second place among
    // them, so that ranking is not kept at all. A time up to 300 seconds ahead of the clock is
    // accepted, which parts "later" from "late".
    EXPECT_FALSE(take_shared_answer(*engine, "maps", "us", core::Platform::iphone));
    EXPECT_FALSE(take_shared_answer(*engine, "late", "us", core::Platform::iphone));
    EXPECT_TRUE(take_shared_answer(*engine, "later", "us", core::Platform::iphone));
    const auto notes = take_shared_answer(*engine, "Notes", "us", core::Platform::iphone);
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->ids, (std::vector<std::uint64_t>{1, 2}));
    // Taken means gone.
    EXPECT_FALSE(take_shared_answer(*engine, "notes", "us", core::Platform::iphone));
    EXPECT_FALSE(take_shared_answer(*engine, "photo editor", "us", core::Platform::ipad));
}

// Three countries need store lookups and the one for "de" fails. The answers for the other two are
// dropped as well, so a run leaves either its whole result or nothing, plus a single info line.
TEST_F(SharedRanksTest, AStoreErrorKeepsNothingOfTheRun) {
    product({"maps"}, {"at", "de", "us"});
    for (const char* c : {"at", "de", "us"}) {
        source->know(c, "1");
    }
    source->fail_for("de");
    fake.set_lookup_answer(json{
        {"results", json::array({result("maps", {1}, kNow, "at"), result("maps", {1}, kNow, "de"),
                                 result("maps", {1}, kNow, "us")})}});
    lookup_shared_ranks(*engine);
    EXPECT_EQ(kept(), 0u);
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("info pool: ")) << lines[0];
}

// A lost connection must not disturb the checks: the call returns normally and the failure is
// logged at info level. The whole line is compared, including the line feed that the sink's
// formatter adds.
TEST_F(SharedRanksTest, AServiceErrorIsLoggedAndKeepsNothing) {
    product({"maps"});
    fake.inject("/v1/pool/lookup", testing::ServiceFault::hang_up());
    lookup_shared_ranks(*engine);
    EXPECT_EQ(kept(), 0u);
    EXPECT_EQ(log_lines(), (std::vector<std::string>{
                               "info pool: SERVER_UNAVAILABLE: We could not reach Velmora. "
                               "Your checks go on as usual.\n"}));
}

// Without a store the ids could not be completed with records, so the service is not asked either.
// The run still leaves one info line.
TEST_F(SharedRanksTest, WithoutAStoreNothingIsAsked) {
    product({"maps"});
    engine->source = nullptr;
    fake.set_lookup_answer(json{{"results", json::array({result("maps", {1}, kNow)})}});
    lookup_shared_ranks(*engine);
    EXPECT_EQ(fake.request_count(), 0u);
    EXPECT_EQ(kept(), 0u);
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("info pool: ")) << lines[0];
}

// The age limit is applied on taking, not on storing: both answers are kept at first. At exactly
// 86,400 seconds an answer is too old, at 86,399 it is still given out. The refused one is removed
// too, hence the final count of zero.
TEST_F(SharedRanksTest, AnAnswerADayOldIsDroppedWhenTaken) {
    product({"maps", "notes"});
    source->know("us", "1");
    fake.set_lookup_answer(json{{"results", json::array({result("maps", {1}, kNow - 86'400),
                                                         result("notes", {1}, kNow - 86'399)})}});
    lookup_shared_ranks(*engine);
    EXPECT_EQ(kept(), 2u);
    EXPECT_FALSE(take_shared_answer(*engine, "maps", "us", core::Platform::iphone));
    EXPECT_TRUE(take_shared_answer(*engine, "notes", "us", core::Platform::iphone));
    EXPECT_EQ(kept(), 0u);
}

}  // namespace
}  // namespace velmora::engine
