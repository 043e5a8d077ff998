// The test-only development bridge's own rules: the request guard, the event log, the fake
// store's answers, the content policy of the UI's files and the answers its server sends.
#include <gmock/gmock.h>
#include <httplib.h>

#include <map>
#include <ranges>
#include <string>
#include <string_view>
#include <thread>

#include "config/app_config.hpp"
#include "dev_engine.hpp"
#include "dev_server.hpp"
#include "dev_shell.hpp"
#include "event_log.hpp"
#include "fake_store.hpp"
#include "picture/picture_rules.hpp"
#include "request_guard.hpp"
#include "ui_policy.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::devbridge {
namespace {

using nlohmann::json;

// Each refused row breaks one rule and keeps the others, so the expected refusal shows which check
// answered. A new row should do the same, or it would also depend on the order of the checks.
TEST(RequestGuard, HostOriginAndTokenTable) {
    constexpr std::uint16_t port = 4321;
    const std::string token = "secret-token";
    struct Case {
        const char* what;
        RequestMarks marks;
        bool needs_token;
        bool cookie_allowed;
        Refusal expected;
    };
    // The four marks stand in the order host, origin, token, cookie, and {} leaves a mark empty.
    // An empty origin is accepted, while an origin that is present must match in scheme, host and
    // port.
    const Case cases[] = {
        {"the page",
         {"127.0.0.1:4321", "http://127.0.0.1:4321", token, {}},
         true,
         false,
         Refusal::none},
        {"a file without a token", {"127.0.0.1:4321", {}, {}, {}}, false, false, Refusal::none},
        {"no Host", {{}, {}, token, {}}, true, false, Refusal::wrong_host},
        {"another port", {"127.0.0.1:4322", {}, token, {}}, true, false, Refusal::wrong_host},
        {"localhost", {"localhost:4321", {}, token, {}}, false, false, Refusal::wrong_host},
        {"a rebound name", {"evil.example:4321", {}, token, {}}, true, false, Refusal::wrong_host},
        {"a foreign origin",
         {"127.0.0.1:4321", "http://evil.example", token, {}},
         true,
         false,
         Refusal::foreign_origin},
        {"a foreign origin on a file",
         {"127.0.0.1:4321", "null", {}, {}},
         false,
         false,
         Refusal::foreign_origin},
        {"https origin of the same host",
         {"127.0.0.1:4321", "https://127.0.0.1:4321", token, {}},
         true,
         false,
         Refusal::foreign_origin},
        {"no token", {"127.0.0.1:4321", {}, {}, {}}, true, false, Refusal::bad_token},
        {"a longer token",
         {"127.0.0.1:4321", {}, token + "x", {}},
         true,
         false,
         Refusal::bad_token},
        {"a shorter token",
         {"127.0.0.1:4321", {}, token.substr(1), {}},
         true,
         false,
         Refusal::bad_token},
        {"the cookie where allowed",
         {"127.0.0.1:4321", {}, {}, "a=1; velmora-token=secret-token; b=2"},
         true,
         true,
         Refusal::none},
        {"the cookie where not allowed",
         {"127.0.0.1:4321", {}, {}, "velmora-token=secret-token"},
         true,
         false,
         Refusal::bad_token},
        {"a wrong cookie",
         {"127.0.0.1:4321", {}, {}, "velmora-token=secret"},
         true,
         true,
         Refusal::bad_token},
        {"a cookie of a similar name",
         {"127.0.0.1:4321", {}, {}, "xvelmora-token=secret-token"},
         true,
         true,
         Refusal::bad_token},
    };
    for (const auto& c : cases) {
        // An empty expected token turns the token check off. The rows for files use this, and
        // their host and origin are still checked.
        EXPECT_EQ(check_request(c.marks, port, c.needs_token ? token : "", c.cookie_allowed),
                  c.expected)
            << c.what;
    }
    EXPECT_EQ(refusal_status(Refusal::wrong_host), 421);
    EXPECT_EQ(refusal_status(Refusal::foreign_origin), 403);
    EXPECT_EQ(refusal_status(Refusal::bad_token), 401);
}

// A place is the index of the next event to read: after two pushes it is 2. The listener carries
// its place from one call to the next, and reading takes nothing out of the log, so listeners do
// not disturb each other.
TEST(EventLog, EachListenerGetsEveryEventOnceFromItsOwnPlace) {
    EventLog log;
    // A first listener asks before anything happened: it waits for the next event only.
    auto first = log.wait_after(std::nullopt, std::chrono::milliseconds(0));
    // A wait of zero answers at once with what is there, so an empty batch here cannot hold the
    // test up.
    EXPECT_TRUE(first.events.empty());
    EXPECT_EQ(first.next, 0u);
    log.push({{"type", "a"}});
    log.push({{"type", "b"}});
    auto a = log.wait_after(first.next, std::chrono::milliseconds(0));
    ASSERT_EQ(a.events.size(), 2u);
    EXPECT_EQ(a.events[0]["type"], "a");
    EXPECT_EQ(a.next, 2u);
    // A second listener (a reloaded page) starts at the newest event and misses nothing later.
    auto b = log.wait_after(std::nullopt, std::chrono::milliseconds(0));
    EXPECT_TRUE(b.events.empty());
    log.push({{"type", "c"}});
    // Both a and b stand at place 2, so each of them gets the third event; the first read does not
    // use it up.
    EXPECT_EQ(log.wait_after(b.next, std::chrono::milliseconds(0)).events.at(0)["type"], "c");
    EXPECT_EQ(log.wait_after(a.next, std::chrono::milliseconds(0)).events.size(), 1u);
    // A place from an earlier run of the bridge counts as "from now on".
    EXPECT_TRUE(log.wait_after(99, std::chrono::milliseconds(0)).events.empty());
}

TEST(EventLog, AListenerTooFarBehindGetsOneLibraryEventForTheGap) {
    EventLog log;
    // Five events more than the log keeps, so those with i from 0 to 4 are dropped and the oldest
    // one left has i = 5.
    for (std::size_t i = 0; i < EventLog::kKept + 5; ++i)
        log.push({{"type", "n"}, {"i", i}});
    auto batch = log.wait_after(0, std::chrono::milliseconds(0));
    // Place 0 is gone, so the batch is the one event for the gap followed by all the kept ones.
    // The five lost events are not counted or listed in it.
    ASSERT_EQ(batch.events.size(), EventLog::kKept + 1);
    EXPECT_EQ(batch.events[0], (json{{"type", "library"}}));
    EXPECT_EQ(batch.events[1]["i"], 5);
    EXPECT_EQ(batch.events.back()["i"], EventLog::kKept + 4);
    // Exactly at the oldest kept event: no gap.
    auto edge = log.wait_after(5, std::chrono::milliseconds(0));
    // Place 5 is the index of the oldest kept event, so the batch starts with that event itself.
    // One place lower would already be a gap.
    EXPECT_EQ(edge.events.front()["i"], 5);
}

TEST(EventLog, AWaitEndsWithTheNextEventOrTheClose) {
    EventLog log;
    std::thread pusher([&] { log.push({{"type", "x"}}); });
    // Asking from place 0 makes the order of the threads irrelevant: an event pushed before the
    // wait starts is still after place 0. With std::nullopt, a push that came first would be
    // missed and the wait would run its full length.
    auto got = log.wait_after(0, std::chrono::seconds(30));
    pusher.join();
    ASSERT_EQ(got.events.size(), 1u);
    std::thread closer([&] { log.close(); });
    // The place is already past the only event, so nothing is left to deliver and the close ends
    // the wait with an empty batch.
    auto none = log.wait_after(got.next, std::chrono::seconds(30));
    closer.join();
    EXPECT_TRUE(none.events.empty());
}

TEST(FakeStore, SearchesPlaceTheFoundAppsAmongTheFirstTenByTermAndCountry) {
    const auto us = search_answer("calm", "us");
    std::vector<std::string> found;
    for (std::size_t i = 0; i < us.size(); ++i) {
        // The developer's name tells the padding from the apps that matched the term.
        if (us[i].developer != "Filler Studio") {
            found.push_back(us[i].name);
            EXPECT_LT(i, 12u) << us[i].name;
        }
    }
    // Only the set of matches is fixed here; their order among themselves is left open.
    EXPECT_THAT(found,
                ::testing::UnorderedElementsAre("Calmly: Breathe and Sleep", "Calm Habit Tracker",
                                                "Sleep Timer Pro", "Ocean Sounds"));
    // The same term and country give the same list in the same order, so a test may ask again and
    // compare whole answers.
    EXPECT_EQ(search_answer("calm", "us"), us);
    // The terms of an app find it too; an unknown word finds only the fillers.
    const auto timer = search_answer("sleep timer", "de");
    EXPECT_TRUE(std::any_of(timer.begin(), timer.end(),
                            [](const auto& a) { return a.name.starts_with("Calmly"); }));
    // No app of the catalogue matches, so what remains is the 12 fillers, the same number the
    // filler developer's own list has in the script test below.
    EXPECT_EQ(search_answer("zebra", "us").size(), 12u);
}

TEST(FakeStore, IconsAreStorePicturesThatReadAsPng) {
    const auto& app = catalogue().front();
    const auto png = icon_png(app.colour);
    const std::string bytes(png.begin(), png.end());
    // The type is read from the bytes alone, by the rule the desktop app has for pictures, so an
    // icon that only had a .png address would not pass.
    EXPECT_EQ(desktop::sniff_image_type(bytes), "image/png");
    // The picture follows from the colour, so apps of different colours can be told apart by their
    // icon bytes.
    EXPECT_NE(icon_png(catalogue()[1].colour), png);
    EXPECT_THAT(icon_address(app, 128),
                ::testing::StartsWith("https://is1-ssl.mzstatic.com/image/thumb/"));
    // The size asked for is the last part of the address: 128 gives 128x128bb.png.
    EXPECT_THAT(icon_address(app, 128), ::testing::EndsWith("/128x128bb.png"));
}

TEST(FakeStore, TheScriptAnswersTheCatalogueAndTheDailyTest) {
    engine::testing::FakeSource source;
    // The script fills the source, and the checks then go through the source's own calls. Expected
    // values come from the same catalogue helpers where possible, so a change to the catalogue
    // does not need a second copy of its data here.
    script_fake_store(source);
    auto found = source.app_store_search("ca", "fr", core::Platform::iphone);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, search_answer("ca", "fr"));
    auto known = source.app_store_search("spotify", "us", core::Platform::iphone);
    ASSERT_TRUE(known);
    EXPECT_EQ(known->at(0).key, "324684580");
    auto page = source.fetch_app_page("1450001", "de");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->info.name, "Calmly: Breathe and Sleep");
    EXPECT_EQ(page->similar.size(), 3u);
    auto icon = source.fetch_picture(icon_address(catalogue()[2], 460));
    ASSERT_TRUE(icon);
    // icon_png takes only a colour, so the 460 in the address has no effect on the expected bytes.
    EXPECT_EQ(*icon, icon_png(catalogue()[2].colour));
    auto chart = source.fetch_chart(stores::ChartKind::grossing, std::string("6013"), "gb");
    ASSERT_TRUE(chart);
    // A chart holds the whole catalogue, even when a category is asked for, so its size follows
    // the catalogue's.
    EXPECT_EQ(chart->size(), catalogue().size());
    EXPECT_TRUE(source.fetch_chart(stores::ChartKind::free, std::nullopt, "us"));
    auto fillers = source.fetch_developer_apps("9200001", "us");
    ASSERT_TRUE(fillers);
    EXPECT_EQ(fillers->size(), 12u);
    // Outside the catalogue's countries the store is unscripted, as an unknown request is.
    EXPECT_FALSE(source.app_store_search("calm", "br", core::Platform::iphone));
}

// Every directive of the app's policy holds in the bridge's, word for word, but the connections:
// the page reaches the bridge on its own origin where the app's page bridge is no connection.
TEST(UiPolicy, IsTheAppsOwnPolicyWithConnectionsToItsOwnOrigin) {
    // Splits a policy into a map from directive name to value, so the order of the directives does
    // not matter in the comparison. For "default-src 'self'; object-src 'none'" the second part
    // starts with a space, which is erased before the name is cut off.
    auto directives = [](std::string_view policy) {
        std::map<std::string, std::string> found;
        for (const auto part : std::views::split(policy, ';')) {
            std::string directive(std::string_view(part.begin(), part.end()));
            directive.erase(0, directive.find_first_not_of(' '));
            const auto space = directive.find(' ');
            // A directive without a value has no space: npos + 1 wraps to 0, so it maps to its own
            // name and still takes part in the comparison.
            found[directive.substr(0, space)] = directive.substr(space + 1);
        }
        return found;
    };
    auto app = directives(desktop::app_config.content_policy);
    const auto bridge = directives(ui_content_policy());
    // Stops the test if the app's own value ever changes, since the replacement below would
    // otherwise hide that change.
    ASSERT_EQ(app.at("connect-src"), "'none'");
    EXPECT_EQ(bridge.at("connect-src"), "'self'");
    app["connect-src"] = "'self'";
    // Comparing whole maps also catches a directive that only one of the two policies has.
    EXPECT_EQ(bridge, app);
    // Equality alone would still hold if both policies were loosened together, so these two values
    // are fixed by themselves.
    EXPECT_EQ(bridge.at("default-src"), "'self'");
    EXPECT_EQ(bridge.at("object-src"), "'none'");
}

// The engine's answers go out as they are, however the browser says it accepts them: a timing
// taken through the bridge never depends on the browser's Accept-Encoding.
TEST(DevServer, EngineAnswersAreNeverCompressed) {
    velmora::testing::TempDir dir;
    EventLog events;
    // Not started: every call answers the engine's start error, as a shell without an engine.
    DevEngine engine(dir / "data", {}, events);
    // Locals are destroyed in reverse order, so the log, the engine and the shell outlive the
    // server that is given them.
    DevShell shell(engine);
    ServeOptions options;
    options.dist = dir.path();
    // No event is pushed by this test, so the events request must answer with an empty wait
    // instead of being held open.
    options.poll_wait = std::chrono::milliseconds(0);
    DevServer server(engine, shell, events, options);
    // Binding comes before the thread starts because the client below needs the port number; run
    // then serves on its own thread until stop.
    ASSERT_TRUE(server.bind());
    std::thread serving([&] { server.run(); });
    httplib::Client client("127.0.0.1", server.port());
    // The client would otherwise unpack a compressed body itself, and the length check below would
    // compare the header with unpacked bytes.
    client.set_decompress(false);
    const httplib::Headers headers = {{"x-velmora-token", server.page_token()},
                                      {"Accept-Encoding", "br, gzip, deflate"}};
    const std::string call = R"({"method":"keywords","args":{"product":1}})";
    struct Case {
        const char* what;
        httplib::Result result;
        int status;
    };
    // The requests are sent one after another while this array is built, so all three answers are
    // in before the first check. Two of them are errors on purpose: error bodies must keep to the
    // same header rules as a 200.
    Case cases[] = {
        {"a call", client.Post("/engine/call", headers, call, "application/json"), 400},
        {"a shell command", client.Post("/engine/shell/zoom", headers, "{}", "application/json"),
         400},
        {"the events", client.Get("/engine/events?after=0", headers), 200},
    };
    for (auto& c : cases) {
        ASSERT_TRUE(c.result) << c.what;
        EXPECT_EQ(c.result->status, c.status) << c.what;
        EXPECT_FALSE(c.result->has_header("Content-Encoding"))
            << c.what << ": " << c.result->get_header_value("Content-Encoding");
        EXPECT_EQ(c.result->get_header_value("Content-Type"), "application/json") << c.what;
        EXPECT_EQ(c.result->get_header_value("Content-Length"),
                  std::to_string(c.result->body.size()))
            << c.what;
        // With exceptions turned off, text that is not JSON gives a discarded value, so the
        // failure message can show the body.
        EXPECT_FALSE(json::parse(c.result->body, nullptr, false).is_discarded())
            << c.what << ": " << c.result->body;
    }
    // The stop must come before the join, which would otherwise wait for a server that is still
    // running.
    server.stop();
    serving.join();
}

}  // namespace
}  // namespace velmora::devbridge
