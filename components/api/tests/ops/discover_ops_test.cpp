/*
 * Tests keyword discovery, which merges stored search answers, a keyword pool service, store
 * suggestions and words from app pages into one sorted list of candidates. The helpers write each
 * local source straight into the database, and the fake service supplies the pool. A test fills
 * the sources, calls discover, then compares the rows, their reasons and each app's place. It also
 * looks at side effects: the suggestion reads left in the queue and the requests that reached the
 * service.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "service_fixture.hpp"
#include "velmora/core/stores/country_code.hpp"
#include "velmora/core/stores/job_source.hpp"
#include "velmora/db/foundation/queue.hpp"
#include "velmora/db/keywords/queries.hpp"
#include "velmora/db/library/page_snapshots.hpp"
#include "velmora/db/results/popularity.hpp"
#include "velmora/db/results/search_answers.hpp"
#include "velmora/db/results/suggestions.hpp"
#include "velmora/engine/research/discovery.hpp"

namespace velmora::api {
namespace {

using core::CountryCode;
using nlohmann::json;

class DiscoverOpsTest : public testing::ServiceApiFixture {
  protected:
    void SetUp() override {
        ServiceApiFixture::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function. Without this check
        // the lines below would go on with a half-built fixture.
        if (HasFatalFailure())
            return;
        mine = store_app(core::Store::ios, "1001", "Sleep Well");
        rival_a = store_app(core::Store::ios, "1002", "Dream On");
        rival_b = store_app(core::Store::ios, "1003", "Night Owl");
        play_only = store_app(core::Store::play, "com.example.rest", "Rest");
    }

    // The order of the rivals matters: the apps in an answer, and so the slots of "places", come
    // as the own app first, if there is one, then the rivals as added here.
    std::int64_t add_product(std::optional<std::int64_t> ios, std::vector<std::int64_t> rivals) {
        json args{{"countries", {"us"}}};
        if (ios)
            args["ios"] = *ios;
        else
            args["name"] = "No App Yet";
        const std::int64_t id = ok("product.add", args)["id"];
        for (auto rival : rivals)
            ok("rival.add", json{{"product", id}, {"app", rival}});
        return id;
    }

    // The newest answer of a search: store ids in result order.
    void answer(std::string text, std::vector<std::uint64_t> ids, std::string country = "us",
                core::Platform platform = core::Platform::iphone) {
        // The country is dereferenced without a check, so callers must pass a valid code.
        // ASSERT_TRUE also needs a function returning void, which is why the helpers that write to
        // the database return nothing.
        auto query = db::ensure_query(*engine_->db, text, *CountryCode::from(country), platform);
        ASSERT_TRUE(query);
        db::SearchAnswer result;
        result.ids = std::move(ids);
        result.at = kNow;
        ASSERT_TRUE(db::store_search_answer(*engine_->db, *query, result));
    }

    void page(std::string key, std::string name, std::optional<std::string> subtitle) {
        core::AppInfo info;
        info.store = core::Store::ios;
        info.key = std::move(key);
        info.name = std::move(name);
        info.developer = "Maker";
        info.subtitle = std::move(subtitle);
        // Saved for the US only, the country discover() asks for by default.
        ASSERT_TRUE(db::save_page(*engine_->db, CountryCode("us"), info, std::nullopt, kNow));
    }

    void suggestions(std::string start, std::vector<std::string> list) {
        // No time is passed in, so a test that needs an old list moves the clock before calling
        // this.
        ASSERT_TRUE(db::store_suggestions(*engine_->db, CountryCode("us"), start, list));
    }

    json discover(std::int64_t product, json extra = json::object()) {
        json args{{"product", product}, {"country", "us"}};
        // Entries in extra replace those of the same name, which lets a test send another country.
        args.update(extra);
        return ok("discover", args);
    }

    // The row of that text, or null.
    static json row(const json& answer, std::string_view text) {
        for (const auto& r : answer["rows"])
            if (r["text"] == text)
                return r;
        return nullptr;
    }
    static std::vector<std::string> texts(const json& answer) {
        std::vector<std::string> out;
        for (const auto& r : answer["rows"])
            out.push_back(r["text"]);
        return out;
    }

    // The suggestion reads waiting in the queue, as "start:country".
    std::vector<std::string> queued_hints() {
        // Claims jobs until none is left, so the call empties the queue and a second call reports
        // only what was queued in between. A failed claim also ends the loop, after being reported
        // as a test failure.
        std::vector<std::string> out;
        for (;;) {
            auto job = db::claim_job(*engine_->db, core::JobSource::apple_hints);
            EXPECT_TRUE(job);
            if (!job || !*job)
                return out;
            out.push_back((*job)->payload.value("start", std::string()) + ":" +
                          (*job)->payload.value("country", std::string()));
        }
    }

    std::int64_t mine = 0;
    std::int64_t rival_a = 0;
    std::int64_t rival_b = 0;
    std::int64_t play_only = 0;
};

TEST_F(DiscoverOpsTest, GathersEverySourceIntoOneRowPerKeyword) {
    // The Google Play app stands between the two iOS rivals on purpose: leaving it out must not
    // leave a gap in the slots of "places".
    const auto product = add_product(mine, {rival_a, play_only, rival_b});
    ok("keywords.add", json{{"product", product}, {"text", "sleep"}, {"countries", {"us"}}});

    answer("white noise", {1002, 1001});
    answer("Rain Sounds", {1003});
    answer("nobody here", {5555});
    answer("sleep", {1001});                                  // tracked: never a row
    answer("fan noise", {1002}, "us", core::Platform::ipad);  // another device
    answer("ruhe", {1001}, "de");                             // another country
    fake.set_app_keywords("1001", json::parse(R"({"keywords":[
        {"country":"us","keyword":"calm","rank":3},{"country":"de","keyword":"ruhe","rank":1}]})"));
    // Texts are matched without regard to case and extra blanks: "  White   Noise " joins the row
    // of "white noise", and "SLEEP" is dropped because "sleep" is tracked.
    fake.set_app_keywords("1002", json::parse(R"({"keywords":[
        {"country":"us","keyword":"  White   Noise ","rank":2},
        {"country":"us","keyword":"SLEEP","rank":1}]})"));
    page("1003", "Rain Sounds", std::nullopt);
    // Only lists that start from a tracked keyword are used. "Sleep" is tracked itself and drops
    // out, and "calm" adds a second reason to the row from the pool.
    suggestions("sleep", {"sleep sounds", "Sleep", "calm"});
    suggestions("other start", {"never shown"});
    ASSERT_TRUE(db::store_popularity(*engine_->db, CountryCode("us"), "2026-W09", "apple-ads", true,
                                     {{{"calm", 40}, {"white noise", 70}}}));

    auto got = discover(product);
    ASSERT_EQ(got["apps"].size(), 3u) << "the Google Play competitor is left out";
    EXPECT_EQ(got["apps"][0]["id"], mine);
    EXPECT_EQ(got["apps"][1]["id"], rival_a);
    EXPECT_EQ(got["apps"][2]["id"], rival_b);
    EXPECT_EQ(got["reading"], false) << "the tracked keyword's list is fresh";

    // Known popularity comes first, 70 before 40. Of the rest, "Rain Sounds" has two reasons and
    // leads; the others have one each and follow in byte order.
    EXPECT_EQ(texts(got), (std::vector<std::string>{"white noise", "calm", "Rain Sounds", "rain",
                                                    "sleep sounds", "sounds"}));
    const auto white = row(got, "white noise");
    EXPECT_EQ(white["why"], json({"yours", "rivals"}));
    // The stored answer is 1002, 1001, so the own app is second, the first rival is first, and 0
    // says that the other rival is not in the answer.
    EXPECT_EQ(white["places"], json({2, 1, 0}));
    EXPECT_TRUE(white["queryId"].is_number());
    EXPECT_EQ(white["popularity"], json({{"state", "known"}, {"value", 70}}));
    const auto calm = row(got, "calm");
    EXPECT_EQ(calm["why"], json({"yours", "store"}));
    // Null, unlike 0, means that no search answer is stored for this text, so nothing is known
    // about the places.
    EXPECT_EQ(calm["places"], json({nullptr, nullptr, nullptr}));
    EXPECT_TRUE(calm["queryId"].is_null());
    EXPECT_TRUE(calm["difficulty"].is_null());
    EXPECT_EQ(row(got, "Rain Sounds")["why"], json({"rivals", "text"}));
    EXPECT_EQ(row(got, "Rain Sounds")["places"], json({0, 0, 1}));
    EXPECT_EQ(row(got, "sleep sounds")["why"], json({"store"}));
    EXPECT_EQ(row(got, "sleep sounds")["popularity"]["state"], "none");
    EXPECT_EQ(queued_hints(), std::vector<std::string>{});
}

TEST_F(DiscoverOpsTest, WithoutAnOwnAppEveryRankedAppIsACompetitor) {
    const auto product = add_product(std::nullopt, {rival_a, rival_b});
    // App 1001 is not part of this product. Rival 1002 is second in the answer and 1003 is
    // missing, which gives the places 2 and 0.
    answer("dream", {1001, 1002});
    fake.set_app_keywords("1002", json::parse(R"({"keywords":[
        {"country":"us","keyword":"pool word","rank":1}]})"));
    auto got = discover(product);
    ASSERT_EQ(got["apps"].size(), 2u);
    EXPECT_EQ(row(got, "dream")["why"], json({"rivals"}));
    EXPECT_EQ(row(got, "dream")["places"], json({2, 0})) << "the own app's place is not shown";
    EXPECT_EQ(row(got, "pool word")["why"], json({"rivals"})) << "slot 0 is a competitor here";
}

TEST_F(DiscoverOpsTest, WithNoAppStoreAppsOnlyStoreSuggestionsRemain) {
    const auto product = add_product(std::nullopt, {play_only});
    ok("keywords.add", json{{"product", product}, {"text", "nap"}, {"countries", {"us"}}});
    answer("anything", {1001});  // ranks no app of the product
    // This answer ranks no app of the product either, so it gives no reason of its own. It still
    // lends its query id to the row that the suggestion creates.
    answer("nap timer", {1001});
    suggestions("nap", {"nap timer"});
    auto got = discover(product);
    EXPECT_EQ(got["apps"], json::array());
    ASSERT_EQ(got["rows"].size(), 1u);
    EXPECT_EQ(got["rows"][0]["text"], "nap timer");
    EXPECT_EQ(got["rows"][0]["why"], json({"store"}));
    EXPECT_EQ(got["rows"][0]["places"], json::array());
    EXPECT_TRUE(got["rows"][0]["queryId"].is_number());
    EXPECT_TRUE(requests("/v1/pool/").empty()) << "no app, no pool read";
}

TEST_F(DiscoverOpsTest, CandidateLimitsAndTrackedTextsOnEveryDevice) {
    const auto product = add_product(mine, {});
    ok("keywords.add", json{{"product", product},
                            {"text", "Tracked Word"},
                            {"countries", {"us"}},
                            {"platform", "ipad"}});
    // The two lengths on either side of the limit: sixty characters are kept, sixty-one are
    // dropped.
    const std::string sixty(60, 'a');
    const std::string sixty_one(61, 'b');
    for (const auto& text : {sixty, sixty_one, std::string("tracked   word"),
                             std::string("\xC3\x84rger")})  // "Ärger": 5 characters, 6 bytes
        answer(text, {1001});
    // Sixty characters of two bytes each still count as sixty.
    std::string umlauts;
    for (int i = 0; i < 60; ++i)
        umlauts += "\xC3\xA4";
    answer(umlauts, {1001});
    auto got = discover(product);
    // The order follows the bytes: 'a' is 0x61, "Ä" starts with 0xC3 0x84 and "ä" with 0xC3 0xA4.
    // "tracked   word" is missing although it is tracked for the iPad and the search is for the
    // iPhone.
    EXPECT_EQ(texts(got), (std::vector<std::string>{sixty, "\xC3\x84rger", umlauts}));
    // The keyword was added as "Tracked Word", but the suggestion read is queued in lower case.
    EXPECT_EQ(queued_hints(), std::vector<std::string>{"tracked word:us"});
    EXPECT_EQ(got["reading"], true);
}

TEST_F(DiscoverOpsTest, SuggestionReadsAreQueuedOnlyForMissingOrWeekOldLists) {
    const auto product = add_product(mine, {});
    ok("keywords.add",
       json{{"product", product}, {"text", "alpha,beta,gamma"}, {"countries", {"us"}}});
    // 604'800 seconds are seven days. At that age a list counts as old, and one second less, as
    // for "beta" below, is still fresh.
    clock.set_now_secs(kNow - 604'800);
    suggestions("alpha", {"alpha one"});  // exactly a week old: read again
    clock.set_now_secs(kNow - 604'799);
    suggestions("beta", {"beta one"});
    clock.set_now_secs(kNow);
    auto got = discover(product);
    EXPECT_EQ(got["reading"], true);
    // "alpha" is here because its list is too old, "gamma" because it never had one.
    EXPECT_EQ(queued_hints(), (std::vector<std::string>{"alpha:us", "gamma:us"}));
    EXPECT_EQ(texts(got), (std::vector<std::string>{"alpha one", "beta one"}))
        << "a week-old list still gives its candidates";

    // Stored at the present time, these two lists leave nothing to read, so "reading" turns false.
    suggestions("alpha", {"alpha one"});
    suggestions("gamma", {"gamma one"});
    EXPECT_EQ(discover(product)["reading"], false);
    EXPECT_EQ(queued_hints(), std::vector<std::string>{});
}

TEST_F(DiscoverOpsTest, SortsByPopularityReasonsDifficultyThenBytes) {
    const auto product = add_product(mine, {rival_a});
    // Store records make the answers carry a difficulty.
    auto with_records = [&](std::string text, int apps) {
        // Each text gets a query of its own, so the two difficulties come from separate lists of
        // apps.
        auto query =
            db::ensure_query(*engine_->db, text, CountryCode("us"), core::Platform::iphone);
        ASSERT_TRUE(query);
        db::SearchAnswer result;
        for (int i = 0; i < apps; ++i) {
            core::AppInfo info;
            info.store = core::Store::ios;
            // The first app is the rival, which makes the text a candidate. The others get the
            // keys 7001 and up, which belong to no app of the product.
            info.key = std::to_string(i == 0 ? 1002 : 7000 + i);
            info.name = "Some App";
            info.developer = "Maker";
            // Ratings grow eightfold per app, from 1 up to 2^27 for the tenth. "hard" therefore
            // faces large apps, while "easy" has a single app with one rating.
            info.ratings = static_cast<std::uint64_t>(1) << (i * 3);
            result.apps.push_back(info);
        }
        result.at = kNow;
        ASSERT_TRUE(db::store_search_answer(*engine_->db, *query, result));
    };
    with_records("hard", 10);
    with_records("easy", 1);
    answer("Zebra", {1002});
    answer("apple", {1002});
    answer("apple pie", {1002});
    answer("both", {1001, 1002});
    // The page name yields three candidates, its two words and the pair, all in lower case.
    page("1002", "Dream Catcher", std::nullopt);
    auto got = discover(product);
    const auto hard = row(got, "hard");
    const auto easy = row(got, "easy");
    ASSERT_TRUE(hard["difficulty"].is_number() && easy["difficulty"].is_number()) << got.dump();
    ASSERT_LT(easy["difficulty"].get<int>(), hard["difficulty"].get<int>());
    // No text has a popularity here, so the number of reasons decides first: "both" wins without
    // any difficulty. "Zebra" precedes "apple" because 'Z' is 0x5A and 'a' is 0x61.
    EXPECT_EQ(texts(got),
              (std::vector<std::string>{"both", "easy", "hard", "Zebra", "apple", "apple pie",
                                        "catcher", "dream", "dream catcher"}))
        << "two reasons first; then lower difficulty; none after every number; then bytes";
}

TEST_F(DiscoverOpsTest, KeepsTheTwoThousandThatSortFirst) {
    const auto product = add_product(mine, {});
    std::vector<std::pair<std::string, std::int64_t>> popular;
    for (int i = 0; i < 2'100; ++i) {
        // The number is padded to four digits so that byte order equals numeric order.
        const auto text = fmt::format("word {:04}", i);
        answer(text, {1001});
        // Only the last hundred texts get a popularity. If the list were cut before sorting, just
        // these would be lost.
        if (i >= 2'000)
            popular.emplace_back(text, 10);
    }
    ASSERT_TRUE(db::store_popularity(*engine_->db, CountryCode("us"), "2026-W09", "apple-ads", true,
                                     popular));
    auto got = discover(product);
    ASSERT_EQ(got["rows"].size(), 2'000u);
    EXPECT_EQ(got["rows"][0]["text"], "word 2000");
    EXPECT_EQ(got["rows"][99]["text"], "word 2099");
    EXPECT_EQ(got["rows"][100]["text"], "word 0000");
    // The hundred popular rows take the indexes 0 to 99, so index 1'999 holds the 1'900th of the
    // others, which is "word 1899".
    EXPECT_EQ(got["rows"][1'999]["text"], "word 1899");
}

TEST_F(DiscoverOpsTest, PoolIsAskedForTheFirstSixAppsOnly) {
    std::vector<std::int64_t> rivals;
    for (int i = 0; i < 7; ++i)
        rivals.push_back(store_app(core::Store::ios, std::to_string(2001 + i), "Rival"));
    const auto product = add_product(mine, rivals);
    // 2007 is the last of the seven rivals and lies beyond the six apps asked about, yet its place
    // in a stored answer is still reported.
    answer("seen", {2007});
    auto got = discover(product);
    EXPECT_EQ(got["apps"].size(), 8u);
    EXPECT_EQ(row(got, "seen")["places"], json({0, 0, 0, 0, 0, 0, 0, 1}));
    auto asked = requests("/v1/pool/");
    // The expected list does not depend on the order in which the requests arrived.
    std::sort(asked.begin(), asked.end());
    // The own app and the first five rivals make six; 2006 and 2007 are not asked for.
    EXPECT_EQ(asked, (std::vector<std::string>{"GET /v1/pool/app/1001/keywords?country=us",
                                               "GET /v1/pool/app/2001/keywords?country=us",
                                               "GET /v1/pool/app/2002/keywords?country=us",
                                               "GET /v1/pool/app/2003/keywords?country=us",
                                               "GET /v1/pool/app/2004/keywords?country=us",
                                               "GET /v1/pool/app/2005/keywords?country=us"}));
}

TEST_F(DiscoverOpsTest, AFailingServiceFailsNothing) {
    const auto product = add_product(mine, {rival_a});
    answer("stored", {1002});
    fake.set_app_keywords("1002", json::parse(R"({"keywords":[
        {"country":"us","keyword":"pooled","rank":1}]})"));
    // Only the own app's read fails. The rival's pool keyword must still arrive, so one error does
    // not discard the other reads.
    fake.inject("/v1/pool/app/1001", engine::testing::ServiceFault::error(500, "BROKEN", "no"));
    EXPECT_EQ(texts(discover(product)), (std::vector<std::string>{"pooled", "stored"}));
    go_offline();
    // The pool keyword is gone again: what the service gave in the call before is not carried
    // over, while the stored answer needs no network.
    EXPECT_EQ(texts(discover(product)), (std::vector<std::string>{"stored"}));
}

TEST_F(DiscoverOpsTest, ASlowPoolIsLeftBehindAtItsLimit) {
    const auto product = add_product(mine, {});
    answer("stored", {1001});
    fake.inject("/v1/pool/", engine::testing::ServiceFault::stall());
    // Calls the engine directly, because the time limit is an argument here and 50 milliseconds
    // keep the test short.
    auto got = engine::discover_keywords(engine_, product, CountryCode("us"),
                                         core::Platform::iphone, {}, std::chrono::milliseconds(50));
    ASSERT_TRUE(got);
    ASSERT_EQ(got->rows.size(), 1u);
    EXPECT_EQ(got->rows[0].text, "stored");
    EXPECT_EQ(got->rows[0].why, std::vector<std::string>{"yours"});
    fake.release();
}

TEST_F(DiscoverOpsTest, Refusals) {
    const auto product = add_product(mine, {});
    struct Case {
        json args;
        std::string code;
        std::string detail_start;
    };
    const Case cases[] = {
        {json{{"country", "us"}}, "VALIDATION_FAILED", "product"},
        {json{{"product", product}}, "VALIDATION_FAILED", "country"},
        {json{{"product", product}, {"country", 5}}, "VALIDATION_FAILED", "country"},
        {json{{"product", product}, {"country", "zz"}}, "VALIDATION_FAILED", ""},
        {json{{"product", product}, {"country", "u/"}}, "VALIDATION_FAILED", ""},
        {json{{"product", product}, {"country", "us"}, {"platform", "watch"}}, "VALIDATION_FAILED",
         "platform"},
        {json{{"product", 9999}, {"country", "us"}}, "NOT_FOUND", ""},
    };
    for (const auto& c : cases) {
        auto error = fails("discover", c.args);
        EXPECT_EQ(error.code, c.code) << c.args.dump();
        // Tests for a prefix: rfind from position 0 gives 0 only if the detail starts with the
        // text. An empty detail_start matches everything, so those cases leave the detail open.
        EXPECT_EQ(error.detail.value_or("").rfind(c.detail_start, 0), 0u)
            << c.args.dump() << " " << error.detail.value_or("");
    }
    EXPECT_EQ(fails("discover", json{{"product", 9999}, {"country", "us"}}).message,
              "That is not here any more.");
    EXPECT_EQ(fails("discover", json{{"product", product}, {"country", "zz"}}).message,
              "There is no store for “zz”.");
    // Has to stand before the next call, which is accepted and may ask the pool.
    EXPECT_TRUE(requests("/v1/pool/").empty()) << "a refused call asks nothing";
    // The country code is accepted in capitals as well.
    EXPECT_EQ(discover(product, json{{"country", "US"}})["apps"].size(), 1u);
}

}  // namespace
}  // namespace velmora::api
