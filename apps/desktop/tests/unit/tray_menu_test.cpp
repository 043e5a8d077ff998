/*
 * Checks the rules behind the tray's menu, which work on plain values with no window or engine. An
 * overview in JSON becomes a list of rank moves; tray_menu_items joins those with the engine's
 * status and a country lookup into the menu's entries; an entry's id is then turned into the page
 * to open, go:1:4 being product 1 and query 4. TrayPacing decides separately when the menu is due
 * to be built again, from times handed to it.
 */
#include "rules/tray_menu.hpp"

#include <gmock/gmock.h>

#include "rules/tray_pacing.hpp"

namespace velmora::desktop {
namespace {

using ::testing::ElementsAre;

TEST(TimeLeftText, RoundsToMinutesThenHours) {
    struct Case {
        std::int64_t seconds;
        const char* text;
    };
    // Halves round up: 89 s is 1 min, 90 s is 2 min. Minutes last until 5399 s; from 5400 s hours
    // are used, so 1.5 h reads 2 h and 9000 s, 2.5 h, reads 3 h. Below 60 s nothing is rounded,
    // and a negative time reads the same.
    for (const Case& c : {Case{-5, "less than a minute left"}, Case{59, "less than a minute left"},
                          Case{60, "about 1 min left"}, Case{89, "about 1 min left"},
                          Case{90, "about 2 min left"}, Case{5399, "about 90 min left"},
                          Case{5400, "about 2 h left"}, Case{9000, "about 3 h left"}}) {
        EXPECT_EQ(time_left_text(c.seconds), c.text) << c.seconds;
    }
}

TEST(StatusLine, FirstRuleThatApplies) {
    // Both flags are set to show the order: the pause is told before the lost connection. Fields
    // left out keep their defaults.
    EngineStatus paused_offline{.paused = true, .online = false};
    EXPECT_EQ(status_line(paused_offline), "Checking is paused");
    EXPECT_EQ(status_line({.online = false}), "No connection");
    EXPECT_EQ(status_line({.running = false}), "Everything is checked");
    // Failed checks count as checked: 3 done and 1 failed read as 4 of 10.
    EXPECT_EQ(status_line({.left = 120, .running = true, .total = 10, .done = 3, .failed = 1}),
              "4 of 10 checked, about 2 min left");
    // 9 and 1 make all 10, yet the engine still runs, so another text replaces the count.
    EXPECT_EQ(status_line({.running = true, .total = 10, .done = 9, .failed = 1}),
              "Reading store pages");
    // A full disk stops the checks: no progress is promised.
    EXPECT_EQ(status_line({.left = 36, .running = true, .total = 6, .done = 0, .disk_full = true}),
              "The disk is full: checks wait for space");
}

std::optional<std::string> names(std::string_view code) {
    if (code == "us")
        return "United States";
    return std::nullopt;
}

// Query ids run on across the three groups: moves(3, 4, 2) gives 1 to 3 entered, 4 to 7 up, 8 and
// 9 down, so an id tells its group.
std::vector<RankMove> moves(int entered, int up, int down) {
    std::vector<RankMove> out;
    int q = 1;
    for (int i = 0; i < entered; ++i)
        out.push_back({1, q++, "entered", "us", std::nullopt, 9});
    for (int i = 0; i < up; ++i)
        out.push_back({1, q++, "up", "us", 8, 3});
    for (int i = 0; i < down; ++i)
        out.push_back({1, q++, "down", "us", 3, 8});
    return out;
}

TEST(TrayMenu, ShowsFiveMovesInOverviewOrder) {
    auto items = tray_menu_items(EngineStatus{}, moves(3, 4, 2), names);
    std::vector<std::string> ids;
    for (const auto& i : items)
        ids.push_back(i.separator ? "-" : i.id);
    EXPECT_THAT(ids, ElementsAre("status", "-", "moved", "go:1:1", "go:1:2", "go:1:3", "go:1:4",
                                 "go:1:5", "-", "open", "check", "pause", "settings", "-", "quit"));
    EXPECT_EQ(items[3].text, "entered, United States: \u2013 to 9");
    EXPECT_FALSE(items[0].enabled);
    EXPECT_FALSE(items[2].enabled);
}

TEST(TrayMenu, UnknownCountryKeepsItsCodeAndMissingRanksReadAsDash) {
    std::vector<RankMove> one{{4, 7, "photo editor", "zz", std::nullopt, 7}};
    auto items = tray_menu_items(EngineStatus{}, one, names);
    EXPECT_EQ(items[3].text, "photo editor, zz: \u2013 to 7");
}

TEST(TrayMenu, WithoutStatusOnlySettingsAndQuitAndNoMovesWhenEmpty) {
    auto bare = tray_menu_items(std::nullopt, moves(1, 0, 0), names);
    ASSERT_EQ(bare.size(), 3u);
    EXPECT_EQ(bare[0].id, "settings");
    EXPECT_TRUE(bare[1].separator);
    EXPECT_EQ(bare[2].id, "quit");

    // With no moves their heading and one separator go too, so "open" moves up to index 2 and the
    // pause entry, now "Continue", to 4.
    auto quiet = tray_menu_items(EngineStatus{.paused = true}, std::vector<RankMove>{}, names);
    EXPECT_EQ(quiet[2].id, "open");
    EXPECT_EQ(quiet[4].text, "Continue");
}

TEST(TrayMenu, MovesComeFromTheOverviewsEnteredUpAndDownListsInThatOrder) {
    using nlohmann::json;
    auto move = [](int product, int query, json before, json now) {
        // trackedId is ten times the query id, so a mix-up of the two would show in the ids
        // checked below.
        return json{{"trackedId", query * 10},
                    {"productId", product},
                    {"queryId", query},
                    {"text", "k" + std::to_string(query)},
                    {"country", "us"},
                    {"before", before},
                    {"now", now},
                    {"change", nullptr},
                    {"trend", json::array()}};
    };
    // nlohmann::json sorts an object's keys, so the text has "down" before "entered"; the expected
    // order has to come from asking for the lists by name. "gone" and "leftTop" are there to be
    // left out.
    const json overview = {
        {"gone", json::array({move(9, 90, 3, nullptr)})},
        {"down", json::array({move(1, 8, 2, 5), move(1, 9, 1, 4)})},
        {"up",
         json::array({move(1, 4, 9, 2), move(1, 5, 8, 3), move(2, 6, 7, 1), move(2, 7, 6, 1)})},
        {"entered",
         json::array({move(1, 1, nullptr, 9), move(1, 2, nullptr, 8), move(1, 3, nullptr, 7)})},
        {"leftTop", json::array({move(9, 91, 1, 20)})},
    };
    auto moves = moves_from_overview(overview.dump());
    std::vector<std::int64_t> queries;
    for (const auto& m : moves)
        queries.push_back(m.query_id);
    EXPECT_THAT(queries, ElementsAre(1, 2, 3, 4, 5, 6, 7, 8, 9));
    EXPECT_EQ(moves[0].before, std::nullopt);
    EXPECT_EQ(moves[0].now, 9);
    EXPECT_EQ(moves[3].text, "k4");

    // With 3 entered, 4 up and 2 down the menu shows the 3 entered and the first 2 up.
    auto items = tray_menu_items(EngineStatus{}, moves, names);
    std::vector<std::string> ids;
    for (const auto& i : items)
        ids.push_back(i.id);
    EXPECT_THAT(std::vector(ids.begin() + 3, ids.begin() + 9),
                ElementsAre("go:1:1", "go:1:2", "go:1:3", "go:1:4", "go:1:5", ""));
    EXPECT_EQ(items[6].text, "k4, United States: 9 to 2");

    // Moves without whole ids are left out, ranks that are not whole numbers read as none, and
    // an answer of another shape gives no moves.
    const json odd = {
        {"entered",
         json::array({json{{"productId", "1"}, {"queryId", 2}},
                      json{{"productId", 1}, {"queryId", 2}, {"before", 1.5}, {"now", "3"}},
                      json(7)})},
        {"up", "none"}};
    // The second entry stays though it has no text or country; the first has a string for
    // productId, the third is no object, and "up" is no list.
    auto kept = moves_from_overview(odd.dump());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].before, std::nullopt);
    EXPECT_EQ(kept[0].now, std::nullopt);
    EXPECT_TRUE(moves_from_overview(json::array().dump()).empty());
    EXPECT_TRUE(moves_from_overview("null").empty());
    EXPECT_TRUE(moves_from_overview("{\"entered\":[").empty());
}

TEST(MenuIds, GoLinksOpenTheKeywordPage) {
    EXPECT_EQ(page_for_menu_id("go:12:34"), "/app/12/keywords?q=34");
    // Parts after the second are ignored; fewer than two give no page.
    EXPECT_EQ(page_for_menu_id("go:1:2:3"), "/app/1/keywords?q=2");
    EXPECT_EQ(page_for_menu_id("go:12"), std::nullopt);
    EXPECT_EQ(page_for_menu_id("search"), std::nullopt);
    EXPECT_EQ(page_for_menu_id("go::"), "/app//keywords?q=");
}

TEST(TrayPacing, ListedTypesEverySecondOthersEveryTwentySeconds) {
    using namespace std::chrono_literals;
    std::chrono::steady_clock::time_point t0{};
    TrayPacing pacing(t0);
    // Last rebuild 10 s ago: "finished" rebuilds; again 0.5 s later it does not; 1.2 s after
    // the first it does.
    auto t = t0 + 10s;
    ASSERT_TRUE(pacing.due("finished", t));
    // due() records nothing by itself; refreshed() sets the time that later checks are measured
    // from, so each t + x below is x after this one rebuild.
    pacing.refreshed(t);
    EXPECT_FALSE(pacing.due("finished", t + 500ms));
    EXPECT_TRUE(pacing.due("finished", t + 1200ms));
    // "progress" 19 s after a rebuild does nothing; a pass without an event at 20 s rebuilds.
    EXPECT_FALSE(pacing.due("progress", t + 19s));
    EXPECT_FALSE(pacing.due(std::nullopt, t + 19s));
    EXPECT_TRUE(pacing.due(std::nullopt, t + 20s));
    // At exactly 1 s these are due, so the limit itself counts, as it does at 20 s above.
    for (const char* type : {"slowed", "library", "network"})
        EXPECT_TRUE(pacing.due(type, t + 1s)) << type;
}

}  // namespace
}  // namespace velmora::desktop
