/*
 * Checks StoreSource, which turns calls for pages, searches, charts and reviews into store
 * requests and reads the answers. The first tests use a client that can reach no store, to show
 * that bad input is refused before anything is sent. The Operations fixture then runs a loopback
 * store: a test sets the answer for a path, calls the source, and compares the address the server
 * recorded with the expected one. Time and jitter are controlled by the fixture, so waits can be
 * checked exactly.
 */
#include "velmora/stores/read/store_source.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/fake_store_server.hpp"
#include "velmora/stores/http/store_client.hpp"
#include "velmora/stores/read/rules.hpp"

namespace velmora::stores {
namespace {

// A client whose every connection would go to a closed loopback port: a request that is sent by
// mistake fails as Offline instead of reaching the internet.
std::shared_ptr<StoreClient> unreachable_client() {
    StoreClientOptions options;
    // Limits how long a request sent by mistake can hold up the run.
    options.http.connect_timeout = std::chrono::milliseconds(500);
    options.http.test_transport = TestTransport{{"::127.0.0.1:1"}, ""};
    auto client = build_store_client(options);
    EXPECT_TRUE(client.has_value());
    return *client;
}

TEST(StoreSource, IdsAndCountriesThatCannotBelongToTheStoreSendNothing) {
    StoreSource source(unreachable_client(), false);
    // A request that went out would fail with a different error, so getting exactly this one shows
    // that the input was refused first.
    const auto not_found = StoreError::not_found();
    EXPECT_EQ(source.fetch_app_page("12a4", "us").error(), not_found);
    EXPECT_EQ(source.fetch_page_reviews("12a4", "us").error(), not_found);
    EXPECT_EQ(source.fetch_app_page("123", "u").error(), not_found);
    EXPECT_EQ(source.fetch_app_page("123", "u/").error(), not_found);
    EXPECT_EQ(source.fetch_play_app("example", "us").error(), not_found);
    // A dot alone does not make a package: the part between the two dots is empty.
    EXPECT_EQ(source.fetch_play_app("a..b", "us").error(), not_found);
    EXPECT_EQ(source.fetch_play_app("com.a.b", "u s").error(), not_found);
    // "xx" has the right shape but is no known country. Hints need a known one because the
    // storefront number sent with the request is chosen by it.
    EXPECT_EQ(source.fetch_hints("photo", "xx").error(), not_found);
    EXPECT_EQ(source.fetch_hints("photo", "usa").error(), not_found);
    EXPECT_EQ(source.app_store_search("photo", "../x", core::Platform::iphone).error(), not_found);
    EXPECT_EQ(source.lookup_apps({"1"}, "").error(), not_found);
    // The country is the first path segment of a chart address, so a slash in it would lead to
    // another path.
    EXPECT_EQ(source.fetch_chart(ChartKind::free, std::nullopt, "us/x").error(), not_found);
    EXPECT_EQ(source.fetch_review_feed("1", "é", 1).error(), not_found);
    EXPECT_EQ(source.fetch_developer_apps("1", "1a").error(), not_found);
}

TEST(StoreSource, ALookupWithoutUsableIdsAnswersAtOnce) {
    StoreSource source(unreachable_client(), true);
    // Neither id is all digits, so nothing is left to ask for. That is an empty success, not the
    // not_found that a bad country gives.
    auto apps = source.lookup_apps({"abc", "12x"}, "us");
    ASSERT_TRUE(apps.has_value());
    EXPECT_TRUE(apps->empty());
    EXPECT_TRUE(source.catch_up());
}

TEST(StoreSource, PicturesOffTheImageHostsAreRefused) {
    StoreSource source(unreachable_client(), false);
    EXPECT_EQ(source.fetch_picture("https://example.com/a.png").error(), StoreError::not_allowed());
}

TEST(StoreSource, CountryCodesInAddresses) {
    EXPECT_TRUE(is_address_country("us"));
    EXPECT_TRUE(is_address_country("DE"));
    // "é" is two bytes in UTF-8, so a check of the length alone would let it through; the bytes
    // must be ASCII letters.
    for (const char* bad : {"", "u", "usa", "u1", "é", "u ", "../"}) {
        EXPECT_FALSE(is_address_country(bad)) << bad;
    }
}

// Operations against the loopback store: the addresses go out byte for byte as built, and the
// answers are read.
class Operations : public ::testing::Test {
  protected:
    // Host and target of the single request so far, joined without a scheme. It expects exactly
    // one request, so call it before a second operation. With none recorded it gives an empty
    // string, and the comparison fails instead of reading from an empty vector.
    std::string only_target() {
        auto requests = server.requests();
        EXPECT_EQ(requests.size(), 1u);
        return requests.empty() ? "" : requests.back().host + requests.back().target;
    }

    // Declaration order matters: the client is built from the addresses of clock and jitter and
    // from the server, and the source from the client. Members are destroyed in reverse, so what
    // the client points to outlives the fixture's hold on it.
    core::ManualClock clock;
    testing::FixedJitter jitter{0.5};
    testing::FakeStoreServer server;
    std::shared_ptr<StoreClient> client = server.make_client(&clock, &jitter);
    StoreSource source{client, false};
};

const char* kResults = R"({"results": [{"kind": "software", "trackId": 7, "trackName": "Seven"}]})";

TEST_F(Operations, SearchAddressAndAnswer) {
    server.answer("/search", 200, kResults, "application/json");
    // The platform selects the iPadSoftware entity, and the country appears twice in the address,
    // as "de" and inside the language "de_de".
    auto apps = source.app_store_search("photo editor", "de", core::Platform::ipad);
    ASSERT_TRUE(apps.has_value()) << debug_store_error(apps.error());
    ASSERT_EQ(apps->size(), 1u);
    EXPECT_EQ((*apps)[0].name, "Seven");
    EXPECT_EQ(only_target(),
              "itunes.apple.com/search?term=photo+editor&entity=iPadSoftware&country=de&limit=200"
              "&lang=de_de");
}

TEST_F(Operations, LookupGoesThroughTheLookupLimiter) {
    server.answer("/lookup", 200, kResults, "application/json");
    // The unusable id is dropped and the others still go out in one request, joined by a plain
    // comma that is not escaped.
    ASSERT_TRUE(source.lookup_apps({"123", "abc", "456"}, "us").has_value());
    EXPECT_EQ(only_target(), "itunes.apple.com/lookup?id=123,456&country=us");
    // The developer list is a lookup as well: it waits one lookup interval (7.5 s at 0.5
    // jitter, so 60/8 s) after the first, not an App Store search interval.
    auto before = clock.slept();
    ASSERT_TRUE(source.fetch_developer_apps("99", "us").has_value());
    // The total from before the call is subtracted, so a wait made for the first lookup does not
    // count.
    EXPECT_EQ(clock.slept() - before, std::chrono::milliseconds(7500));
    EXPECT_EQ(server.requests().back().target,
              "/lookup?id=99&entity=software&country=us&limit=200");
}

// The nesting puts the product under /data/0/data, the built-in apple_root. "title" is what the
// built-in rules read as the name, while "name" is there for a test that changes the rule. The
// review follows outside the script element, so one page text serves both the product and the
// review reads.
std::string modern_page(const std::string& title) {
    nlohmann::json doc = {{"data", {{{"data", {{"title", title}, {"name", "By rule"}}}}}}};
    return "<script id=\"serialized-server-data\">" + doc.dump() + "</script>" +
           R"({"$kind":"Review","id":"r1","rating":5,"title":"Great"})";
}

TEST_F(Operations, ProductPageAndItsReviews) {
    server.answer("/us/app/id123", 200, modern_page("Photo"));
    auto page = source.fetch_app_page("123", "us");
    ASSERT_TRUE(page.has_value()) << debug_store_error(page.error());
    EXPECT_EQ(page->info.name, "Photo");
    EXPECT_EQ(page->info.key, "123");
    EXPECT_EQ(only_target(), "apps.apple.com/us/app/id123");

    auto reviews = source.fetch_page_reviews("123", "us");
    ASSERT_TRUE(reviews.has_value());
    ASSERT_EQ(reviews->size(), 1u);
    EXPECT_EQ((*reviews)[0].title, "Great");
}

TEST_F(Operations, APageReadUsesTheRulesInForceWhenTheAnswerArrives) {
    // The rules change while the request waits for the store: the read uses the new ones.
    server.on("/us/app/id5", [&](const httplib::Request&, httplib::Response& res) {
        Rules rules = default_rules();
        rules.apple.title = "/name";
        // The new rules are in place before the body is set, so they are in force when the answer
        // reaches the client. Rules taken at the time of sending would give "Photo" instead.
        client->set_rules(std::make_shared<const Rules>(rules));
        res.set_content(modern_page("Photo"), "text/html");
    });
    auto page = source.fetch_app_page("5", "us");
    ASSERT_TRUE(page.has_value()) << debug_store_error(page.error());
    EXPECT_EQ(page->info.name, "By rule");
}

TEST_F(Operations, GooglePlayPage) {
    nlohmann::json block;
    // Indexing a null value makes an array and fills the gaps with nulls, so this builds [null,
    // [null, null, [["Play App"]]]]. The title thus sits at /1/2/0/0, the path the built-in
    // play_root_key_test holds.
    block[1][2][0][0] = "Play App";
    server.answer("/store/apps/details", 200,
                  "AF_initDataCallback({key: 'ds:5', hash: '1', data:" + block.dump() +
                      ", sideChannel: {}});");
    auto page = source.fetch_play_app("com.a.b", "de");
    ASSERT_TRUE(page.has_value()) << debug_store_error(page.error());
    EXPECT_EQ(page->info.name, "Play App");
    // The address kept with the app has no language or country, while the request carries both,
    // the country as "hl=de" and in capitals as "gl=DE".
    EXPECT_EQ(page->info.url, "https://play.google.com/store/apps/details?id=com.a.b");
    EXPECT_EQ(only_target(), "play.google.com/store/apps/details?id=com.a.b&hl=de&gl=DE");
}

TEST_F(Operations, HintsCarryTheStorefront) {
    server.answer("/WebObjects/MZSearchHints.woa/wa/hints", 200,
                  "<plist><key>term</key><string>photo &amp; video</string></plist>", "text/xml");
    auto hints = source.fetch_hints("photo & v", "US");
    ASSERT_TRUE(hints.has_value()) << debug_store_error(hints.error());
    // The ampersand is handled twice: sent as %26 in the term, and decoded from the entity in the
    // answer.
    EXPECT_EQ(*hints, (std::vector<std::string>{"photo & video"}));
    EXPECT_EQ(only_target(),
              "search.itunes.apple.com/WebObjects/MZSearchHints.woa/wa/"
              "hints?clientApplication=Software&term=photo+%26+v");
    // The address has no country in it, so this header is the one place where the request shows
    // that "US" was understood.
    EXPECT_EQ(server.requests()[0].header("x-apple-store-front"), "143441-1,29");
}

TEST_F(Operations, Chart) {
    server.answer("/gb/rss/topfreeapplications/limit=100/genre=6014/json", 200,
                  R"({"feed": {"entry": {"id": {"attributes": {"im:id": "1"}},
                                         "im:name": {"label": "One"}}}})",
                  "application/json");
    // The feed holds its one entry as a bare object, not an array, and it must still be read as a
    // list of one.
    auto apps = source.fetch_chart(ChartKind::free, std::string("6014"), "gb");
    ASSERT_TRUE(apps.has_value()) << debug_store_error(apps.error());
    ASSERT_EQ(apps->size(), 1u);
    EXPECT_EQ(only_target(),
              "itunes.apple.com/gb/rss/topfreeapplications/limit=100/genre=6014/json");
}

// Page 2 of app 123, as the tests below ask for it. The two forms differ in the last segment
// alone.
const char* kJsonPath = "/us/rss/customerreviews/page=2/id=123/sortby=mostrecent/json";
const char* kXmlPath = "/us/rss/customerreviews/page=2/id=123/sortby=mostrecent/xml";

TEST_F(Operations, ReviewFeedFromJson) {
    server.answer(kJsonPath, 200,
                  R"({"feed": {"entry": [{"im:name": {"label": "app"}},
                     {"id": {"label": "r"}, "im:rating": {"label": "4"}}]}})",
                  "application/json");
    auto reviews = source.fetch_review_feed("123", "us", 2);
    ASSERT_TRUE(reviews.has_value()) << debug_store_error(reviews.error());
    // The first entry has a name but no rating: it describes the app and is left out, so two
    // entries give one review.
    ASSERT_EQ(reviews->size(), 1u);
    EXPECT_EQ(only_target(), std::string("itunes.apple.com") + kJsonPath);
}

TEST_F(Operations, ReviewFeedFallsBackToXml) {
    // The feed is there but has no entries, which is what sends the source on to the XML form of
    // the same page.
    server.answer(kJsonPath, 200, R"({"feed": {"author": {}}})", "application/json");
    server.answer(kXmlPath, 200, "<feed><entry><id>x</id><im:rating>3</im:rating></entry></feed>",
                  "text/xml");
    auto reviews = source.fetch_review_feed("123", "us", 2);
    ASSERT_TRUE(reviews.has_value()) << debug_store_error(reviews.error());
    ASSERT_EQ(reviews->size(), 1u);
    EXPECT_EQ((*reviews)[0].key, "x");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].target, kXmlPath);
}

TEST_F(Operations, ReviewFeedFailures) {
    // A feed-less JSON answer fails without asking the XML form.
    server.answer(kJsonPath, 200, R"({"nothing": 1})", "application/json");
    EXPECT_EQ(source.fetch_review_feed("123", "us", 2).error(), StoreError::unreadable("no feed"));
    // The count covers the whole test, so it goes from 1 here to 3 at the end: the second call
    // adds one JSON and one XML request.
    EXPECT_EQ(server.request_count(), 1u);
    // A failing XML request fails the page.
    server.answer(kJsonPath, 200, R"({"feed": {}})", "application/json");
    server.answer(kXmlPath, 503, "down");
    // The XML failure is reported as it is. An empty list would look like a page without reviews.
    EXPECT_EQ(source.fetch_review_feed("123", "us", 2).error(), StoreError::http(503));
    EXPECT_EQ(server.request_count(), 3u);
}

TEST_F(Operations, StoreFailuresPassThrough) {
    server.answer("/us/app/id1", 429, "slow");
    EXPECT_EQ(source.fetch_app_page("1", "us").error().kind(), StoreErrorKind::slowed);
    // No answer is set for this page, so the error comes from the store's reply and not from a
    // check of the package name, which is well formed.
    EXPECT_EQ(source.fetch_play_app("com.none.app", "us").error(), StoreError::not_found());
}

TEST_F(Operations, RefusedInputsSendNothing) {
    EXPECT_EQ(source.fetch_app_page("12a4", "us").error(), StoreError::not_found());
    EXPECT_EQ(source.fetch_hints("x", "xx").error(), StoreError::not_found());
    EXPECT_EQ(source.fetch_play_app("example", "us").error(), StoreError::not_found());
    EXPECT_TRUE(source.lookup_apps({"abc"}, "us")->empty());
    // A page the store does not have gives not_found too, so the errors above cannot tell whether
    // a request went out. The count can.
    EXPECT_EQ(server.request_count(), 0u);
}

}  // namespace
}  // namespace velmora::stores
