/*
 * Fixes how a JSON file of scripted answers stands in for the app stores and the web service.
 * `make_fake_store` turns the `store` part into a source, `ScriptedService::from_file` turns the
 * `service` part into something that answers requests, and `load_fake_file` reads the file from
 * disk. Answers with the same key are given in file order and the last one repeats, so the order
 * of calls within a test matters. The other tests hold the refusals, whose texts name the place in
 * the file that did not read.
 */
#include "fake_file.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "velmora/testing/temp_dir.hpp"

namespace velmora::api_tool {
namespace {

using nlohmann::json;

// Under each key the outer list holds the successive answers, and each element is one whole
// answer: a list of apps, an `error` object or an empty list.
TEST(FakeFileTest, StoreAnswersComeInTurnAndTheLastOneStays) {
    const json file = json::parse(R"({
      "store": {
        "search": {"habit:us": [[{"key": "1", "name": "One"}, {"key": "2", "name": "Two"}],
                                {"error": "timeout"},
                                []]},
        "hints": {"ha:us": [["habit", "hat"]]},
        "page": {"1:us": [{"info": {"key": "1", "name": "One"},
                           "similar": [{"key": "3", "name": "Three"}]}]},
        "lookup": {"us:1": [{"error": "slowed", "retryAfter": 60}]}
      }})");
    auto store = make_fake_store(file);
    ASSERT_TRUE(store) << store.error();
    auto& source = **store;
    auto first = source.app_store_search("habit", "us", core::Platform::iphone);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->size(), 2u);
    EXPECT_EQ((*first)[1].name, "Two");
    // The scripted app names no store; an app found by this search is given `ios`.
    EXPECT_EQ((*first)[1].store, core::Store::ios);
    auto second = source.app_store_search("habit", "us", core::Platform::iphone);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind(), stores::StoreErrorKind::timeout);
    // The first pass takes the third answer, `[]`, and the second gets it again because it is the
    // last. An empty list is a successful search that found nothing, not a failure.
    for (int i = 0; i < 2; ++i) {
        auto later = source.app_store_search("habit", "us", core::Platform::iphone);
        ASSERT_TRUE(later);
        EXPECT_TRUE(later->empty());
    }
    // The two pairs of brackets in the script are one answer holding two hints, not two answers.
    EXPECT_EQ(*source.fetch_hints("ha", "us"), (std::vector<std::string>{"habit", "hat"}));
    auto page = source.fetch_app_page("1", "us");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->similar.at(0).name, "Three");
    // `lookup` keys put the country first, `us:1`, where `page` keys put it last, `1:us`.
    auto slowed = source.lookup_apps({"1"}, "us");
    ASSERT_FALSE(slowed);
    EXPECT_EQ(slowed.error().kind(), stores::StoreErrorKind::slowed);
    // What the file does not script fails as unreadable.
    EXPECT_FALSE(source.app_store_search("other", "us", core::Platform::iphone));
}

TEST(FakeFileTest, RefusesFilesThatDoNotRead) {
    struct Case {
        std::string text;
        std::string reason_start;
    };
    // Only the start of each reason is compared here, so the rest of a message may change. The
    // part before the last colon is the path to the faulty entry, such as `store.search.a:us`.
    const std::vector<Case> cases = {
        {R"({"store": {"search": {"a:us": []}}})", "store.search.a:us: a list of one or more"},
        {R"({"store": {"search": {"a:us": [[{"name": "No key"}]]}}})", "store.search.a:us: "},
        {R"({"store": {"search": {"a:us": [{"error": "gone"}]}}})", "store.search.a:us: error is"},
        {R"({"store": {"hints": {"a:us": [[1]]}}})", "store.hints.a:us: a list of texts"},
        {R"({"store": {"page": {"1:us": [{"similar": []}]}}})", "store.page.1:us: a page is"},
        {R"({"store": []})", "store: an object"},
    };
    for (const auto& c : cases) {
        auto store = make_fake_store(json::parse(c.text));
        ASSERT_FALSE(store) << c.text;
        EXPECT_TRUE(store.error().starts_with(c.reason_start)) << store.error();
    }
    // In turn: `service` that is not a list, an entry without a path, and an entry with both
    // members whose path is still refused. The entries accepted in the tests below have paths that
    // start with `/v1/`.
    for (const auto& text : {R"({"service": {}})", R"({"service": [{"method": "GET"}]})",
                             R"({"service": [{"method": "GET", "path": "/tickets"}]})"}) {
        EXPECT_FALSE(ScriptedService::from_file(json::parse(text))) << text;
    }
    velmora::testing::TempDir dir;
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the file is loaded. `[1, 2]` is valid JSON, so the refusal is about its shape: the top level
    // has to be an object.
    std::ofstream(dir.path() / "bad.json") << "[1, 2]";
    EXPECT_FALSE(load_fake_file(dir.path() / "bad.json"));
    EXPECT_FALSE(load_fake_file(dir.path() / "missing.json"));
}

TEST(FakeFileTest, ScriptsTheReviewFeedAndThePagesReviews) {
    // Feed keys are app, country and page number, so `1:us:1` and `1:us:2` are separate scripts,
    // each with its own turn.
    const json file = json::parse(R"({
      "store": {
        "reviews": {"1:us:1": [[{"key": "r1", "stars": 2, "title": "Slow", "body": "Too slow.",
                                 "version": "2.1", "time": "2026-03-01T10:00:00Z", "votes": 3}],
                               []],
                    "1:us:2": [{"error": "timeout"}]},
        "page": {"1:us": [{"info": {"key": "1", "name": "One"},
                           "reviews": [{"key": "p1", "stars": 5}]},
                          {"error": "not_found"}]},
        "play": {"com.a:de": [{"info": {"store": "play", "key": "com.a", "name": "A"},
                               "reviews": [{"key": "g1", "stars": 4, "body": "Good"}]}]}
      }})");
    auto store = make_fake_store(file);
    ASSERT_TRUE(store) << store.error();
    auto& source = **store;
    auto feed = source.fetch_review_feed("1", "us", 1);
    ASSERT_TRUE(feed);
    ASSERT_EQ(feed->size(), 1u);
    EXPECT_EQ(feed->front(), (stores::StoreReview{"r1", 2, "Slow", "Too slow.", "2.1",
                                                  "2026-03-01T10:00:00Z", 3}));
    EXPECT_TRUE(source.fetch_review_feed("1", "us", 1)->empty());
    EXPECT_EQ(source.fetch_review_feed("1", "us", 2).error().kind(),
              stores::StoreErrorKind::timeout);
    // The page answer's reviews are the page's, in turn with the page's answers.
    auto shown = source.fetch_page_reviews("1", "us");
    ASSERT_TRUE(shown);
    // Only `key` and `stars` were scripted. The title, body and time come out empty, the version
    // absent and the votes 0.
    EXPECT_EQ(shown->at(0), (stores::StoreReview{"p1", 5, "", "", std::nullopt, "", 0}));
    // Reading the reviews does not use up the page's answer: the page asked for next still gets
    // the first one. The second reading of the reviews then moves on to the scripted `not_found`.
    EXPECT_EQ(source.fetch_app_page("1", "us")->reviews, *shown);
    EXPECT_EQ(source.fetch_page_reviews("1", "us").error().kind(),
              stores::StoreErrorKind::not_found);
    EXPECT_EQ(source.fetch_play_app("com.a", "de")->reviews.at(0).body, "Good");
}

TEST(FakeFileTest, RefusesMembersItDoesNotKnowNamingThem) {
    struct Case {
        std::string text;
        std::string reason;
    };
    // Whole messages are compared. Several unknown members are listed together in sorted order,
    // `charts` before `serch` although the file has them the other way round, and the known
    // `hints` is left out.
    const std::vector<Case> cases = {
        {R"({"store": {"serch": {}, "hints": {}, "charts": {}}})",
         "store: unknown member \u201ccharts\u201d, \u201cserch\u201d"},
        {R"({"store": {"search": {"a:us": [[{"key": "1", "name": "A", "ratting": 4.5}]]}}})",
         "store.search.a:us: unknown member \u201cratting\u201d"},
        {R"({"store": {"page": {"1:us": [{"info": {"key": "1", "name": "A"}, "review": []}]}}})",
         "store.page.1:us: unknown member \u201creview\u201d"},
        {R"({"store": {"reviews": {"1:us:1": [[{"key": "r", "stars": 3, "text": "x"}]]}}})",
         "store.reviews.1:us:1: unknown member \u201ctext\u201d"},
        {R"({"store": {"reviews": {"1:us:1": [[{"key": "r", "stars": 6}]]}}})",
         "store.reviews.1:us:1: a review is an object with a \u201ckey\u201d and 1 to 5 "
         "\u201cstars\u201d"},
        {R"({"store": {"search": {"a:us": [{"error": "slowed", "retryafter": 5}]}}})",
         "store.search.a:us: unknown member \u201cretryafter\u201d"},
    };
    for (const auto& c : cases) {
        auto store = make_fake_store(json::parse(c.text));
        ASSERT_FALSE(store) << c.text;
        EXPECT_EQ(store.error(), c.reason);
    }
    auto service = ScriptedService::from_file(
        json::parse(R"({"service": [{"method": "GET", "path": "/v1/x", "stauts": 500}]})"));
    ASSERT_FALSE(service);
    // A service entry has no key of its own, so the message gives its position in the list,
    // counted from 0.
    EXPECT_EQ(service.error(), "service[0]: unknown member \u201cstauts\u201d");

    // The file itself: known members only, read strictly.
    velmora::testing::TempDir dir;
    // The fourth text holds the byte `\xff`, which is never valid in UTF-8. The fifth is 13
    // characters of good JSON and a NUL; the explicit length of 14 keeps that NUL in the string,
    // and it has to be refused as something after the value.
    const std::vector<Case> files = {
        {R"({"store": {}, "sevrice": []})", "unknown member \u201csevrice\u201d"},
        {R"({"store": {}, "store": {}})", "duplicate field `store`"},
        {std::string(200, '[') + std::string(200, ']'), "recursion limit exceeded"},
        {"{\"store\": {\"search\": {\"a\xff\": []}}}", "does not read"},
        {std::string("{\"store\": {}}\0", 14), "trailing characters"},
    };
    for (const auto& c : files) {
        // Binary mode writes the bytes unchanged, and `trunc` replaces the file of the case
        // before.
        std::ofstream(dir.path() / "file.fake", std::ios::binary | std::ios::trunc) << c.text;
        auto read = load_fake_file(dir.path() / "file.fake");
        ASSERT_FALSE(read) << c.text;
        // A search within the message, because the loader may put more around the reason.
        EXPECT_NE(read.error().find(c.reason), std::string::npos) << read.error();
    }
}

TEST(FakeFileTest, ServiceAnswersByMethodAndPath) {
    auto service = ScriptedService::from_file(json::parse(R"({"service": [
        {"method": "GET", "path": "/v1/tickets", "body": {"tickets": [1]}},
        {"method": "GET", "path": "/v1/tickets", "body": {"tickets": [1, 2]}},
        {"method": "POST", "path": "/v1/alerts/send", "status": 429,
         "headers": {"Retry-After": "30"},
         "body": {"error": {"code": "SLOW_DOWN", "message": "Not so fast."}}},
        {"method": "POST", "path": "/v1/crash-reports", "unreachable": true}
    ]})"));
    ASSERT_TRUE(service) << service.error();
    // Scripts hold only the path, while a request carries a full URL, so the host is added here.
    auto send = [&](std::string method, std::string path) {
        return (*service)->send({method, "https://api.velmora.app" + path, {}, std::nullopt, {}});
    };
    // The two `GET` entries with the same path form one sequence: the first call gets `[1]`, the
    // second `[1, 2]`, and the third `[1, 2]` again.
    EXPECT_EQ(json::parse(send("GET", "/v1/tickets")->body), (json{{"tickets", {1}}}));
    EXPECT_EQ(json::parse(send("GET", "/v1/tickets")->body), (json{{"tickets", {1, 2}}}));
    EXPECT_EQ(json::parse(send("GET", "/v1/tickets")->body), (json{{"tickets", {1, 2}}}));
    auto slow = send("POST", "/v1/alerts/send");
    // A 429 is still an answer, so `send` succeeds and the caller has to look at the status. Only
    // the `unreachable` entry below makes `send` itself fail.
    ASSERT_TRUE(slow);
    EXPECT_EQ(slow->status, 429);
    // Header names match whatever their case: the script says `Retry-After`.
    EXPECT_EQ(slow->header("retry-after"), std::optional<std::string_view>("30"));
    EXPECT_FALSE(send("POST", "/v1/crash-reports"));
    // The path is scripted, but only for `GET`. A request with no matching entry is answered with
    // a 404 and a JSON error body, unlike the store, where an unscripted call fails.
    auto unknown = send("DELETE", "/v1/tickets");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404);
    EXPECT_EQ(json::parse(unknown->body)["error"]["code"], "NOT_FOUND");
}

}  // namespace
}  // namespace velmora::api_tool
