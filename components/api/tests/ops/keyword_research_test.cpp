/*
 * Checks keyword research, hints, starters, country comparison and suggestion lists against a
 * scripted store. Tests first tell the fake source what to answer for a text and country, then run
 * an operation and count the reads that reached the source. That count separates operations that
 * ask the store at once from those that only queue jobs, and shows that refused input causes no
 * read. The clock is set by hand, because the age of the stored answer decides whether a search is
 * due.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../api_fixture.hpp"
#include "velmora/core/app_info.hpp"
#include "velmora/db/foundation/db.hpp"
#include "velmora/engine/host/engine_status.hpp"
#include "velmora/engine/testing/fake_source.hpp"

namespace velmora::api {
namespace {

using nlohmann::json;
using stores::StoreError;

constexpr std::int64_t kNow = 1'800'000'000;  // 2027-01-15 08:00 UTC
constexpr std::int64_t kDay = 86'400;

class KeywordResearchTest : public testing::ApiFixture {
  protected:
    void SetUp() override {
        ApiFixture::SetUp();
        clock.set_now_secs(kNow);
        // The same fake stands behind both sources, so its list of calls shows a read whichever of
        // the two the engine uses.
        engine_->source = source;
        engine_->catch_up_source = source;
    }
    // A found list with a single app. Tests recognise it by the key 4242.
    static std::vector<core::AppInfo> answer() {
        core::AppInfo info;
        info.store = core::Store::ios;
        info.key = "4242";
        info.name = "Rain Sounds";
        info.developer = "Maker";
        return {info};
    }
    // Fields in extra replace the default text and country, or add to them.
    json research(json extra = json::object()) {
        json args{{"text", "rain sounds"}, {"country", "us"}};
        args.update(extra);
        return ok("research", args);
    }
    // Shared with the engine, so a test can still add answers and count calls after SetUp. Answers
    // are filed under the text, a colon and the country.
    std::shared_ptr<engine::testing::FakeSource> source =
        std::make_shared<engine::testing::FakeSource>();
    // With UTC as the local zone the day changes at midnight UTC. The fixed time is 08:00, so
    // moving it by 30 or 61 seconds stays within the day.
    velmora::testing::ScopedTimeZone tz{"UTC"};
};

TEST_F(KeywordResearchTest, TextAndCountryRefusals) {
    struct Case {
        json args;
        std::string message;
    };
    // Blank and overlong texts share one message, and the last case has another, because that text
    // passes the first check and fails a later one.
    const std::vector<Case> cases = {
        {json{{"text", "   "}, {"country", "us"}}, "Type a keyword, at most 100 characters."},
        {json{{"text", std::string(101, 'a')}, {"country", "us"}},
         "Type a keyword, at most 100 characters."},
        {json{{"text", "rain"}, {"country", "XX"}}, "There is no store for that country."},
        // Zero-width spaces: something after trimming, nothing after normalising.
        {json{{"text", "\u200B\u200B"}, {"country", "us"}}, "A keyword has 1 to 100 characters."},
    };
    for (const auto& c : cases) {
        auto error = fails("research", c.args);
        EXPECT_EQ(error.code, "VALIDATION_FAILED") << c.args.dump();
        EXPECT_EQ(error.message, c.message) << c.args.dump();
        EXPECT_FALSE(error.detail) << c.args.dump();
    }
    // All refusals come before any read of the store.
    EXPECT_TRUE(source->calls().empty());

    // The limit counts characters: these 100 letters take 200 bytes and still pass. The answers
    // below are filed under us in lower case, although the call says US.
    std::string hundred;
    for (int i = 0; i < 100; ++i)
        hundred += "\xD0\xB4";  // a Cyrillic letter: two bytes, one character
    source->searches.add(hundred + ":us", answer());
    source->hints.add(hundred + ":us", std::vector<std::string>{});
    EXPECT_TRUE(research(json{{"text", hundred}, {"country", "US"}})["fresh"]);
}

TEST_F(KeywordResearchTest, SearchesWhenDueAndAtMostOnceAMinute) {
    source->searches.add("rain sounds:us", answer());
    source->hints.add("rain sounds:us",
                      std::vector<std::string>{"rain sounds", "rain sounds sleep"});
    auto first = research();
    EXPECT_TRUE(first["fresh"]);
    EXPECT_EQ(first["detail"]["checkedAt"], kNow);
    EXPECT_EQ(first["detail"]["top"][0]["app"]["key"], "4242");
    EXPECT_EQ(first["suggestions"], json::array({"rain sounds", "rain sounds sleep"}));
    EXPECT_EQ(source->count("search:"), 1u);

    // One call at a given time. The count of searches runs on from step to step, so the order of
    // the steps matters.
    struct Step {
        std::int64_t at;
        bool again;
        bool fresh;
        std::size_t searches;  // in all, after the step
    };
    // The minute has to be exceeded, not just reached: at 60 seconds nothing is searched, at 61 it
    // is. The second step also shows that fresh can be true without a new search. The last step
    // sets the clock back to a day before the stored answer, which does not make it due.
    const std::vector<Step> steps = {
        {kNow + 30, false, false, 1},               // today's answer
        {kNow + 60, true, true, 1},                 // due, but searched 60 s ago
        {kNow + 61, true, true, 2},                 // 61 s: searched again
        {kNow + kDay, false, true, 3},              // an earlier local day
        {kNow + kDay - 2 * kDay, false, false, 3},  // the answer is from a later day
    };
    for (const auto& step : steps) {
        clock.set_now_secs(step.at);
        EXPECT_EQ(research(json{{"again", step.again}})["fresh"], step.fresh) << step.at - kNow;
        EXPECT_EQ(source->count("search:"), step.searches) << step.at - kNow;
    }
}

TEST_F(KeywordResearchTest, OfflineAnswersWhatIsStored) {
    // Nothing is stored for this text yet, so the failure has to reach the caller. The second half
    // of the test has an answer to fall back on.
    source->searches.add("rain sounds:us", std::unexpected(StoreError::offline()));
    source->hints.add("rain sounds:us", std::unexpected(StoreError::offline()));
    EXPECT_EQ(fails("research", json{{"text", "rain sounds"}, {"country", "us"}}).code, "OFFLINE");

    // Two results under one key are used in turn: the first research gets the app, and the search
    // on the next day fails.
    source->searches.add("rain:us", answer());
    source->searches.add("rain:us", std::unexpected(StoreError::offline()));
    source->hints.add("rain:us", std::unexpected(StoreError::offline()));
    research(json{{"text", "rain"}});
    clock.set_now_secs(kNow + kDay);
    auto stored = research(json{{"text", "rain"}});
    // Fresh is true although the search failed, so the age of the answer has to be read from
    // checkedAt.
    EXPECT_TRUE(stored["fresh"]);
    EXPECT_EQ(stored["detail"]["checkedAt"], kNow) << "yesterday's answer stands";
    EXPECT_EQ(stored["suggestions"], json::array()) << "a failed suggestion read is silent";
}

TEST_F(KeywordResearchTest, Hints) {
    EXPECT_EQ(ok("hints", json{{"text", "\u200B \uFEFF"}, {"country", "us"}}), json::array());
    EXPECT_TRUE(source->calls().empty()) << "nothing to ask for";
    // Filed in lower case, while the call sends Ph: the text is folded before the store is asked.
    source->hints.add("ph:us", std::vector<std::string>{"photo", "phone"});
    EXPECT_EQ(ok("hints", json{{"text", "Ph"}, {"country", "us"}}),
              json::array({"photo", "phone"}));
    // A country without a store is the store's refusal, whatever the text looks like.
    for (const char* country : {"xx", "XX", "u&s", ""}) {
        auto refused = fails("hints", json{{"text", "ph"}, {"country", country}});
        EXPECT_EQ(refused.code, "NOT_FOUND") << country;
        EXPECT_EQ(refused.message, "It is not in this store.") << country;
    }
    EXPECT_EQ(fails("hints", json{{"text", "ph"}, {"country", 7}}).code, "VALIDATION_FAILED");
    EXPECT_EQ(source->count("hints:"), 1u) << "only the one for us";
    source->hints.add("pa:us", std::unexpected(StoreError::offline()));
    // A failed read is an error here, while research passes over it and answers an empty list of
    // suggestions.
    EXPECT_EQ(fails("hints", json{{"text", "pa"}, {"country", "us"}}).code, "OFFLINE");
}

TEST_F(KeywordResearchTest, StartersOfAnIdeaUseItsOwnTexts) {
    auto idea = ok(
        "product.add",
        json{{"kind", "idea"}, {"name", "Rain Sleep"}, {"countries", json::array({"us"})}})["id"];
    // Covers both words of the name and the whole name, each with one suggestion the list can draw
    // on.
    for (const char* start : {"rain", "sleep", "rain sleep"})
        source->hints.add(std::string(start) + ":us",
                          std::vector<std::string>{std::string(start) + " sounds"});
    auto list = ok("starters", json{{"product", idea}});
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list[0]["from"], "name");
    // Only the first entry's origin is fixed. For the rest it is enough that at least one came
    // from the scripted hints.
    bool from_store = false;
    for (const auto& s : list)
        from_store = from_store || s["from"] == "store";
    EXPECT_TRUE(from_store) << list.dump();
    EXPECT_EQ(source->count("page:"), 0u) << "an idea has no page to read";
    EXPECT_EQ(fails("starters", json{{"product", 9999}}).code, "NOT_FOUND");
}

TEST_F(KeywordResearchTest, CompareQueuesSearchesWhereTheAnswerIsOld) {
    source->searches.add("rain sounds:de", answer());
    source->hints.add("rain sounds:de", std::vector<std::string>{});
    // Leaves a new answer for de only, so that below de is not waiting while us is.
    research(json{{"country", "de"}});
    auto events = engine::subscribe_events(*engine_);
    // Fourteen entries with the ten added below. The cut to 12 comes before zz is dropped: us, de,
    // zz, us and eight times fr stay, and without zz that makes 11 rows.
    std::vector<std::string> countries{"us", "de", "zz", "us"};
    for (int i = 0; i < 10; ++i)
        countries.push_back("fr");
    auto rows = ok("compare", json{{"text", "rain sounds"}, {"countries", countries}});
    ASSERT_EQ(rows.size(), 11u) << "the first 12, without the unknown code";
    EXPECT_EQ(rows[0]["country"], "us");
    EXPECT_TRUE(rows[0]["waiting"]);
    EXPECT_TRUE(rows[0]["detail"].is_null()) << "never checked";
    EXPECT_EQ(rows[1]["country"], "de");
    EXPECT_FALSE(rows[1]["waiting"]) << "checked less than a day ago";
    EXPECT_EQ(rows[1]["detail"]["checkedAt"], kNow);
    // A repeated country keeps its own row but shares the query, so rows can't be told apart by
    // their query id.
    EXPECT_EQ(rows[2]["queryId"], rows[0]["queryId"]) << "the same country twice";
    auto event = events.try_receive();
    ASSERT_TRUE(event.value);
    EXPECT_EQ((*event.value)["type"], "progress");
    // Each country as the caller gave it.
    auto cased =
        ok("compare", json{{"text", "rain sounds"}, {"countries", {"us", "zz", "de", "DE"}}});
    ASSERT_EQ(cased.size(), 3u);
    EXPECT_EQ(cased[1]["country"], "de");
    EXPECT_EQ(cased[2]["country"], "DE");
    EXPECT_EQ(cased[2]["queryId"], cased[1]["queryId"]);
    EXPECT_EQ(fails("compare", json{{"text", "\u200B"}, {"countries", {"us"}}}).message,
              "A keyword has 1 to 100 characters.");
    EXPECT_EQ(fails("compare", json{{"text", "rain"}}).code, "VALIDATION_FAILED");
    // The one search was made by the research call at the start of the test.
    EXPECT_EQ(source->count("search:"), 1u) << "compare only queues";
}

TEST_F(KeywordResearchTest, SuggestionViews) {
    // Five starts in three countries are 15 pairs, and the first 12 are kept. All countries of one
    // start come before the next start, so row 11 is the last one of d4 and e5 has none.
    auto lists = ok("suggest.lists", json{{"starts", {"a1", "b2", "c3", "d4", "e5"}},
                                          {"countries", {"us", "de", "fr"}}});
    ASSERT_EQ(lists.size(), 12u);
    EXPECT_EQ(lists[11]["start"], "d4");
    // Null means that the list has not been read yet, which is not the same as an empty list.
    EXPECT_TRUE(lists[0]["list"].is_null());
    EXPECT_EQ(ok("suggest.lists", json{{"starts", {"  "}}, {"countries", {"us"}}}), json::array());
    // Starts no keyword could have are passed over: nothing of them reaches a job.
    const std::string hundred(100, 'h');
    // Only the last start, at exactly 100 characters, is a possible keyword. A million characters
    // are still passed over quietly, while the three million in the call below refuse the whole
    // request.
    const std::vector<std::string> starts = {"", "\u200B", std::string(101, 'x'),
                                             std::string(3'000'000 / 3, 'y'), hundred};
    auto kept = ok("suggest.lists", json{{"starts", starts}, {"countries", {"gb"}}});
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0]["start"], hundred);
    EXPECT_EQ(fails("suggest.lists",
                    json{{"starts", {std::string(3'000'000, 'z')}}, {"countries", {"gb"}}})
                  .message,
              "That text is too long.");
    const std::int64_t idea =
        ok("product.add", json{{"kind", "idea"}, {"name", "Rain"}, {"countries", {"gb"}}})["id"];
    for (const auto& start : {std::string(101, 'x'), std::string("\u200B")})
        EXPECT_EQ(ok("suggest.tail", json{{"product", idea}, {"country", "gb"}, {"text", start}}),
                  json::array());
    // Looks for queued reads in gb other than the one for the valid start, so it covers both the
    // lists and the tails asked for above.
    EXPECT_EQ(db::read_connection(*engine_->db)
                  ->query_one<std::int64_t>("SELECT count(*) FROM jobs WHERE key LIKE 'hints:%:gb' "
                                            "AND key<>?1",
                                            "hints:" + hundred + ":gb")
                  .value(),
              0);
    // One bad country refuses the whole request, where compare just leaves the unknown code out.
    auto refused = fails("suggest.lists", json{{"starts", {"a"}}, {"countries", {"us", "../x"}}});
    EXPECT_EQ(refused.message, "There is no store for “../x”.");

    // An unknown product gives the tail an empty list, but brands and trends refuse it.
    EXPECT_EQ(ok("suggest.tail", json{{"product", 9999}, {"country", "us"}}), json::array());
    EXPECT_EQ(fails("suggest.brands", json{{"product", 9999}, {"country", "us"}}).code,
              "NOT_FOUND");
    EXPECT_EQ(fails("suggest.trends", json{{"product", 9999}, {"country", "us"}}).code,
              "NOT_FOUND");
    for (const char* op : {"suggest.tail", "suggest.trends", "suggest.brands"})
        EXPECT_EQ(fails(op, json{{"product", 1}, {"country", "zz"}}).message,
                  "There is no store for “zz”.")
            << op;
}

TEST_F(KeywordResearchTest, SuggestionListsKeepTheFirstPairsThenDropBlankStarts) {
    // The blank start's three pairs count toward the twelve: s4 gets none, and no read.
    auto lists = ok("suggest.lists", json{{"starts", {"  ", "s1", "s2", "s3", "s4"}},
                                          {"countries", {"us", "DE", "fr"}}});
    // Turns each row into start and country, so one comparison checks which pairs were kept, their
    // order and the case of the codes.
    std::vector<std::string> pairs;
    for (const auto& row : lists)
        pairs.push_back(row["start"].get<std::string>() + ":" + row["country"].get<std::string>());
    EXPECT_EQ(pairs, (std::vector<std::string>{"s1:us", "s1:DE", "s1:fr", "s2:us", "s2:DE", "s2:fr",
                                               "s3:us", "s3:DE", "s3:fr"}))
        << "each country as given";
    auto jobs = db::read_connection(*engine_->db)
                    ->query_all<std::string>(
                        "SELECT key FROM jobs WHERE key LIKE 'hints:%' "
                        "ORDER BY id")
                    .value();
    // One job for each of the nine pairs, and none for the blank start.
    EXPECT_EQ(jobs.size(), 9u);
    // The row keeps DE as the caller wrote it while the job key uses de, so the same read asked
    // for in another case gets the same key.
    EXPECT_EQ(std::ranges::count(jobs, "hints:s1:de"), 1) << "the job keys in lower case";
    EXPECT_EQ(std::ranges::count_if(
                  jobs, [](const std::string& key) { return key.starts_with("hints:s4:"); }),
              0);
}

}  // namespace
}  // namespace velmora::api
