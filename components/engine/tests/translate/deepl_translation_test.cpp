/*
 * Tests the translation of tracked keywords into English through DeepL, against a local fake
 * server that records requests and plays scripted answers. Keywords are written to the database by
 * SQL, then the translation runs either directly, returning its count or error, or in the
 * background through spawn_translation, where failures show up in the log. The results are read
 * from the translations table, the fake's requests, the library events and a log sink that the
 * fixture attaches. An answer can be held back until release() is called, which lets a test act
 * while a request is under way.
 */
#include "velmora/engine/translate/deepl_translation.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <thread>

#include "checks/support/check_engine.hpp"
#include "velmora/core/text/text.hpp"
#include "velmora/engine/testing/fake_deepl.hpp"
#include "velmora/stores/http/secret_store.hpp"

namespace velmora::engine {
namespace {

using List = std::vector<std::string>;
using testing::FakeDeepl;

class DeeplTranslation : public testing::CheckEngineTest {
  protected:
    void SetUp() override {
        // The base class goes first because the lines below need its engine and database.
        CheckEngineTest::SetUp();
        // An in-memory store, so a test's key never touches the system's secrets.
        engine->secrets = secrets;
        product(1, "app", "Mine", std::nullopt, {"de"});
        // Level and text only, so that whole log lines can be compared without a time in them.
        sink->set_pattern("%l %v");
        translate_log().sinks().push_back(sink);
    }
    void TearDown() override {
        // A background translation may still use the fake server and the database, which end with
        // the test. The engine is null where a test has released it.
        if (engine)
            wait_until_idle();
        auto& sinks = translate_log().sinks();
        // The logger outlives the test. A sink left on it would collect the lines of later tests
        // too.
        sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());
    }
    void set_key(const std::string& key) { ASSERT_TRUE(secrets->write_secret("deepl", key)); }
    // A keyword tracked by product 1 in each country, with a fresh query id per country.
    void keyword(const std::string& text, const List& countries) {
        // The text goes into the SQL as it is, so it must not contain a single quote.
        exec(fmt::format("INSERT INTO keywords (text,norm) VALUES ('{}','{}')", text,
                         core::normalize_text(text)));
        for (const auto& c : countries) {
            exec(
                fmt::format("INSERT INTO queries (id,keyword_id,country,platform) SELECT {},id,"
                            "'{}','iphone' FROM keywords WHERE text='{}'",
                            next_query, c, text));
            // Uses the id of the query inserted just above and moves the counter on afterwards.
            exec(fmt::format("INSERT INTO tracked (product_id,query_id,added_at) VALUES (1,{},1)",
                             next_query++));
        }
    }
    // The log lines so far, without their line ends.
    List log_lines() const {
        List out;
        // The sink keeps the last 16 lines, more than a test here expects.
        for (auto line : sink->last_formatted()) {
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.pop_back();
            out.push_back(std::move(line));
        }
        return out;
    }
    // No row gives nullopt, while a row with an empty text gives "". The tests rely on the
    // difference, since an empty translation counts as done.
    std::optional<std::string> translation(const std::string& text) {
        auto reader = db::read_connection(*db);
        return reader
            ->query_optional<std::string>(
                "SELECT x.text FROM translations x JOIN keywords k ON k.id=x.keyword_id WHERE "
                "k.text=?1 AND x.lang='en' AND x.by='DeepL'",
                text)
            .value();
    }
    void wait_until_idle() {
        // Waits 20,000 times at least a millisecond, so a translation that hangs fails the test
        // after some 20 seconds instead of blocking it.
        for (int i = 0; i < 20'000 && translation_running(*engine); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_FALSE(translation_running(*engine));
    }

    FakeDeepl deepl;
    std::shared_ptr<stores::MemorySecretStore> secrets =
        std::make_shared<stores::MemorySecretStore>();
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink =
        std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
    std::int64_t next_query = 100;
};

TEST_F(DeeplTranslation, WithoutAKeyNothingIsSentOrLogged) {
    keyword("hund", {"de"});
    EXPECT_FALSE(has_deepl_key(*engine));
    spawn_translation(engine, deepl.options());
    wait_until_idle();
    EXPECT_TRUE(deepl.requests().empty());
    EXPECT_TRUE(log_lines().empty());
    set_key("");
    EXPECT_TRUE(has_deepl_key(*engine));  // an empty key is a key
}

TEST_F(DeeplTranslation, OnlyKeywordsTrackedOutsideEveryEnglishMarketAreSent) {
    set_key("k");
    keyword("hund", {"de", "fr"});
    keyword("katze", {"de", "us"});
    // One English market among the countries is enough to leave a keyword out, and Jamaica is one,
    // just as the United States is for "katze".
    keyword("maus", {"jm", "at"});
    exec("INSERT INTO keywords (text,norm) VALUES ('untracked','untracked')");
    auto done = translate_with_deepl(*engine, deepl.options());
    ASSERT_TRUE(done) << api_error_text(done.error());
    EXPECT_EQ(*done, 1u);
    EXPECT_EQ(deepl.batches(), std::vector<List>{{"hund"}});
    // Without a script the fake answers with "EN:" and the text in capitals.
    EXPECT_EQ(translation("hund"), "EN:HUND");

    auto again = translate_with_deepl(*engine, deepl.options());  // nothing left: no request
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, 0u);
    EXPECT_EQ(deepl.requests().size(), 1u);
}

TEST_F(DeeplTranslation, BatchesOfFiftyInKeywordOrderWithTheKeyOnlyInItsHeader) {
    set_key("secret-key");
    // Three digits with leading zeros make the order by text and the order of insertion the same.
    for (int i = 0; i < 120; ++i)
        keyword(fmt::format("wort {:03}", i), {"de"});
    auto done = translate_with_deepl(*engine, deepl.options());
    ASSERT_TRUE(done) << api_error_text(done.error());
    // 120 keywords make batches of 50, 50 and 20.
    EXPECT_EQ(*done, 120u);
    const auto batches = deepl.batches();
    ASSERT_EQ(batches.size(), 3u);
    EXPECT_EQ(batches[0].size(), 50u);
    EXPECT_EQ(batches[1].size(), 50u);
    EXPECT_EQ(batches[2].size(), 20u);
    EXPECT_EQ(batches[0].front(), "wort 000");
    EXPECT_EQ(batches[1].front(), "wort 050");
    EXPECT_EQ(batches[2].back(), "wort 119");
    const auto first = deepl.requests().front();
    EXPECT_EQ(first.path, "/v2/translate");
    EXPECT_EQ(first.authorization, "DeepL-Auth-Key secret-key");
    EXPECT_EQ(first.content_type, "application/json");
    // The first 36 characters reach into the first keyword. They fix the order of the members and
    // show that the key does not stand at the front of the body.
    EXPECT_EQ(first.body.substr(0, 36), R"({"target_lang":"EN-US","text":["wort)");
    // One event for each stored batch, so the library can show the results as they arrive.
    EXPECT_EQ(types(take_events()), (List{"library", "library", "library"}));
}

TEST_F(DeeplTranslation, FreePlanKeysGoToTheFreeHost) {
    keyword("hund", {"de"});
    struct Case {
        std::string key;
        std::string host;
    };
    // The fake is reached under two names, and the host of the request tells which address was
    // chosen. Only the exact ending ":fx" selects the free one: capitals do not, nor do keys
    // shorter than the ending.
    for (const auto& c : {Case{"abc:fx", "127.0.0.1"}, Case{"abc:FX", "localhost"},
                          Case{"ab", "localhost"}, Case{"fx", "localhost"}}) {
        // The stored translation has to go, or the keyword would be done and no second request
        // sent.
        exec("DELETE FROM translations");
        set_key(c.key);
        const auto before = deepl.requests().size();
        ASSERT_TRUE(translate_with_deepl(*engine, deepl.options()));
        ASSERT_EQ(deepl.requests().size(), before + 1) << c.key;
        EXPECT_EQ(deepl.requests().back().host, c.host) << c.key;
    }
}

TEST_F(DeeplTranslation, EachFailureIsItsErrorAndStoresNothingOfTheBatch) {
    set_key("k");
    keyword("hund", {"de"});
    struct Case {
        FakeDeepl::Answer answer;
        std::string message;
        std::optional<std::string> detail;
    };
    // Status 401 and 403 mean the key and 456 the quota, while other failures ask to try later and
    // give the status as detail. With status 200, a body that is not readable JSON counts as
    // unreachable, and readable JSON of the wrong shape as unexpected.
    const Case cases[] = {
        {{401, "{}"}, std::string(api_message::deepl_unknown_key), std::nullopt},
        {{403, ""}, std::string(api_message::deepl_unknown_key), std::nullopt},
        {{456, ""}, std::string(api_message::deepl_quota), std::nullopt},
        {{500, "oops"}, std::string(api_message::deepl_later), "500"},
        {{429, ""}, std::string(api_message::deepl_later), "429"},
        {{200, "<html>"}, std::string(api_message::deepl_unreachable), std::nullopt},
        {{200, R"({"translations":[]} x)"},
         std::string(api_message::deepl_unreachable),
         std::nullopt},
        {{200, R"({"translations":[]})"}, std::string(api_message::deepl_unexpected), std::nullopt},
        {{200, R"({"translations":{"text":"dog"}})"},
         std::string(api_message::deepl_unexpected),
         std::nullopt},
        {{200, R"(["dog"])"}, std::string(api_message::deepl_unexpected), std::nullopt},
        // Nested past the limit of all outside JSON, as a whole and in a member.
        {{200, std::string(1'000'000, '[')},
         std::string(api_message::deepl_unreachable),
         std::nullopt},
        {{200, R"({"translations":[{"text":"dog"}],"x":)" + std::string(1'000'000, '[') +
                   std::string(1'000'000, ']') + "}"},
         std::string(api_message::deepl_unreachable),
         std::nullopt},
    };
    for (const auto& c : cases) {
        // Nothing was stored for the case before, so the same keyword is still waiting and is sent
        // again.
        deepl.script(c.answer);
        auto done = translate_with_deepl(*engine, deepl.options());
        // Two of the bodies are a million characters or longer, too long for a failure message.
        const std::string shown = c.answer.body.substr(0, 80);
        ASSERT_FALSE(done) << c.answer.status << " " << shown;
        EXPECT_EQ(done.error().code, api_code::deepl);
        EXPECT_EQ(done.error().message, c.message) << shown;
        // For unreachable answers the table has no detail, as the text comes from the JSON reader.
        // There the test asks only that some text is present.
        if (c.detail || c.message != api_message::deepl_unreachable)
            EXPECT_EQ(done.error().detail, c.detail) << shown;
        else
            EXPECT_TRUE(done.error().detail) << shown;  // the reader's text
        EXPECT_EQ(done.error().retry_at, std::nullopt);
        EXPECT_EQ(translation("hund"), std::nullopt);
    }
    EXPECT_TRUE(take_events().empty());
}

TEST_F(DeeplTranslation, ASlowAnswerIsUnreachableWithoutTheAddressInItsText) {
    set_key("k");
    keyword("hund", {"de"});
    // The third value holds the answer back until release(), so the time-out of 300 milliseconds
    // passes first.
    deepl.script({200, "", true});
    auto done = translate_with_deepl(*engine, deepl.options(std::chrono::milliseconds(300)));
    deepl.release();
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message, api_message::deepl_unreachable);
    ASSERT_TRUE(done.error().detail);
    // The text of a failed request can name the address it went to, and neither host nor scheme
    // may reach the user.
    EXPECT_EQ(done.error().detail->find("localhost"), std::string::npos) << *done.error().detail;
    EXPECT_EQ(done.error().detail->find("https://"), std::string::npos) << *done.error().detail;
}

TEST_F(DeeplTranslation, TranslationsAreTrimmedAndSameWordsStoredEmpty) {
    set_key("k");
    keyword("Hund", {"de"});
    keyword("Straße", {"de"});
    keyword("katze", {"de"});
    keyword("maus", {"de"});
    // Answers belong to keywords by position: "dog" to Hund, "STRASSE" to Straße, "KATZE" to
    // katze, and the entry without a text to maus.
    deepl.script({200, R"({"translations":[{"text":"  dog "},{"text":"STRASSE"},)"
                       R"({"text":"KATZE"},{"nope":1}]})"});
    auto done = translate_with_deepl(*engine, deepl.options());
    ASSERT_TRUE(done) << api_error_text(done.error());
    EXPECT_EQ(translation("Hund"), "dog");
    EXPECT_EQ(translation("Straße"), "STRASSE");  // ß lower-cases to itself, not to "ss"
    // A translation that differs from the keyword in case alone is stored empty: it tells nothing
    // new, but the row keeps the word from being sent again.
    EXPECT_EQ(translation("katze"), "");
    EXPECT_EQ(translation("maus"), "");
    EXPECT_EQ(deepl.requests().size(), 1u);  // all four count as done
}

TEST_F(DeeplTranslation, AQuotaStopOnTheSecondBatchKeepsTheFirstAndIsLogged) {
    set_key("k");
    // 60 keywords make one batch of 50 and one of 10, so "wort 050" is the first of the second.
    for (int i = 0; i < 60; ++i)
        keyword(fmt::format("wort {:03}", i), {"de"});
    // A scripted 200 with an empty body makes the fake give its usual translation.
    deepl.script({200, ""});
    deepl.script({456, ""});
    spawn_translation(engine, deepl.options());
    wait_until_idle();
    EXPECT_EQ(translation("wort 000"), "EN:WORT 000");
    EXPECT_EQ(translation("wort 050"), std::nullopt);
    EXPECT_EQ(log_lines(), List{"info translate: DEEPL: Your DeepL account has no characters "
                                "left this month."});
    // One event, for the batch that was stored.
    EXPECT_EQ(types(take_events()), List{"library"});

    deepl.script({200, ""});
    spawn_translation(engine, deepl.options());
    wait_until_idle();
    const auto batches = deepl.batches();
    // Two batches from the first run and one from the second: the first 50 keywords are not sent
    // again.
    ASSERT_EQ(batches.size(), 3u);
    EXPECT_EQ(batches[2], batches[1]);  // the failed batch is sent again
    EXPECT_EQ(translation("wort 059"), "EN:WORT 059");
}

TEST_F(DeeplTranslation, AStartWhileRunningRunsOnceMoreWithTheKeyReadAgain) {
    set_key("old");
    keyword("hund", {"de"});
    // Held back, so that the first run is still at its request when the further starts arrive.
    deepl.script({401, "", true});
    deepl.script({200, ""});
    spawn_translation(engine, deepl.options());
    // Without this wait the later starts could come before the first run has read the old key.
    ASSERT_TRUE(deepl.wait_for_requests(1));
    spawn_translation(engine, deepl.options());
    spawn_translation(engine, deepl.options());
    // Changed while the old key's request is still open. The rerun must read the store again to
    // send the new one.
    set_key("new");
    deepl.release();
    wait_until_idle();
    const auto requests = deepl.requests();
    ASSERT_EQ(requests.size(), 2u);  // never two at once, and one rerun for both starts
    EXPECT_EQ(requests[0].authorization, "DeepL-Auth-Key old");
    EXPECT_EQ(requests[1].authorization, "DeepL-Auth-Key new");
    EXPECT_EQ(translation("hund"), "EN:HUND");
    // The refusal of the old key is logged once, and the successful rerun logs nothing.
    EXPECT_EQ(log_lines(), List{"info translate: DEEPL: DeepL does not know this key."});
}

TEST_F(DeeplTranslation, AStoppingEngineEndsTheTranslationAtItsRequestAndStartsNoOther) {
    set_key("k");
    keyword("hund", {"de"});
    deepl.script({200, "", true});
    // A time-out far beyond the test: only the engine's stop can end this request.
    spawn_translation(engine, deepl.options(std::chrono::hours(1)));
    ASSERT_TRUE(deepl.wait_for_requests(1));
    stop_engine(*engine);
    // Returns although the answer is still held back, so the stop itself must have ended the
    // request.
    wait_for_translation(*engine);
    EXPECT_FALSE(translation_running(*engine));
    EXPECT_EQ(translation("hund"), std::nullopt);
    // On a stopped engine a start does nothing, which the single recorded request confirms below.
    spawn_translation(engine, deepl.options());
    EXPECT_FALSE(translation_running(*engine));
    deepl.release();
    EXPECT_EQ(deepl.requests().size(), 1u);
}

// A translation still at its request when the engine's last owner lets the engine go is ended
// and joined by the engine's end: it never keeps the engine alive on a thread of its own.
TEST_F(DeeplTranslation, ARunningTranslationEndsWithTheEngine) {
    set_key("k");
    keyword("hund", {"de"});
    deepl.script({200, "", true});
    // A time-out far beyond the test: only the engine's end can end this request.
    spawn_translation(engine, deepl.options(std::chrono::hours(1)));
    // Makes sure that the request is under way, otherwise the engine could end before the
    // translation has begun.
    ASSERT_TRUE(deepl.wait_for_requests(1));
    const std::weak_ptr<Engine> weak = engine;
    events.reset();
    // Releases the test's hold on the engine, so its end has to stop the request and join the
    // thread before this line returns.
    engine.reset();
    // Checked without waiting: a translation that owned the engine would keep it alive here.
    EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace velmora::engine
