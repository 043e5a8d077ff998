#include "support/tool_cases.hpp"

namespace velmora::mcp {
namespace {

using nlohmann::json;
using testing::ToolCase;

json moves(int n, int product) {
    json out = json::array();
    for (int i = 0; i < n; ++i) {
        out.push_back({{"text", "k" + std::to_string(i)},
                       {"productId", product},
                       {"country", "us"},
                       {"before", 12},
                       {"now", 4}});
    }
    return out;
}

TEST(LibraryTools, ReadAndReshape) {
    json overview{
        {"entered", moves(80, 1)},
        {"up", moves(1, 999)},
        {"down", json::array()},
        {"leftTop", json::array()},
        {"rivals", {{{"app", {{"name", "Calm"}}}, {"text", "new icon"}, {"day", "2026-12-01"}}}}};
    json status{{"progress", {{"running", true}, {"done", 3}, {"total", 9}, {"failed", 1}}},
                {"left", 120},
                {"paused", false},
                {"online", true}};
    json failed = json::array();
    for (int i = 0; i < 120; ++i) {
        failed.push_back(
            {{"text", "k"}, {"country", "us"}, {"reason", "Offline"}, {"hasOld", true}});
    }
    const std::vector<ToolCase> cases = {
        {.name = "list_apps",
         .tool = "list_apps",
         .check =
             [](const json& a) {
                 ASSERT_EQ(a["apps"].size(), 3u);
                 const auto& app = a["apps"][0];
                 EXPECT_EQ(app["about"], "Sleep better");
                 EXPECT_EQ(app["kind"], "app");
                 EXPECT_EQ(app["app_store"], (json{{"category", "Health"},
                                                   {"developer", "Dev Ltd"},
                                                   {"name", "Sleep Tracker"},
                                                   {"store_id", "123"}}));
                 EXPECT_EQ(app["competitors"][0], (json{{"app_store",
                                                         {{"category", "Health"},
                                                          {"developer", "Calm Inc"},
                                                          {"name", "Calm"},
                                                          {"store_id", "555"}}},
                                                        {"id", 11},
                                                        {"name", "Calm"}}));
                 EXPECT_EQ(app["competitors"][1]["app_store"], nullptr);
                 EXPECT_EQ(a["apps"][1]["kind"], "idea");
                 EXPECT_EQ(a["apps"][1]["app_store"], nullptr);
                 EXPECT_EQ(a["apps"][1]["about"], nullptr);
                 EXPECT_EQ(a["apps"][2]["kind"], "not released yet");
             }},
        {.name = "get_overview defaults",
         .tool = "get_overview",
         .answers = {{"overview", overview}},
         .sent = {{"overview", {{"days", 7}, {"product", nullptr}}}},
         .check =
             [](const json& a) {
                 EXPECT_EQ(a["days"], 7);
                 EXPECT_EQ(a["entered_top_10"].size(), 50u);
                 EXPECT_EQ(a["entered_top_10"][0], (json{{"app", "Sleep Tracker"},
                                                         {"before", 12},
                                                         {"country", "us"},
                                                         {"keyword", "k0"},
                                                         {"now", 4}}));
                 EXPECT_EQ(a["up"][0]["app"], nullptr);
                 EXPECT_EQ(a["left_top_10"], json::array());
                 EXPECT_EQ(a["left_the_results"], json::array());
                 EXPECT_EQ(a["competitors"][0],
                           (json{{"app", "Calm"}, {"day", "2026-12-01"}, {"what", "new icon"}}));
             }},
        {.name = "get_overview days 0",
         .tool = "get_overview",
         .args = {{"days", 0}, {"app", 999}},
         .answers = {{"overview", json::object()}},
         .sent = {{"overview", {{"days", 1}, {"product", 999}}}}},
        {.name = "get_overview days 1000",
         .tool = "get_overview",
         .args = {{"days", 1000}},
         .answers = {{"overview", json::object()}},
         .sent = {{"overview", {{"days", 365}, {"product", nullptr}}}}},
        {.name = "get_overview days 7.5",
         .tool = "get_overview",
         .args = {{"days", 7.5}},
         .answers = {{"overview", json::object()}},
         .sent = {{"overview", {{"days", 7}, {"product", nullptr}}}}},
        {.name = "get_overview days text",
         .tool = "get_overview",
         .args = {{"days", "30"}},
         .answers = {{"overview", json::object()}},
         .sent = {{"overview", {{"days", 7}, {"product", nullptr}}}}},
        {.name = "rank_spread",
         .tool = "rank_spread",
         .answers = {{"spread",
                      {{{"productId", 1},
                        {"keywords", 4},
                        {"countries", 2},
                        {"first", 1},
                        {"top", 1},
                        {"ranked", 1},
                        {"out", 0},
                        {"waiting", 1}}}}},
         .sent = {{"spread", {{"country", nullptr}, {"platform", "iphone"}}}},
         .answer = {{"apps",
                     {{{"app", "Sleep Tracker"},
                       {"at_1", 1},
                       {"below_10", 1},
                       {"countries", 2},
                       {"keywords", 4},
                       {"not_checked", 1},
                       {"not_in_results", 0},
                       {"places_2_to_10", 1}}}},
                    {"note",
                     "Apps in a store only; ideas have no ranks. Counts are keyword and country "
                     "pairs at the last check."}}},
        {.name = "app_timeline of a competitor",
         .tool = "app_timeline",
         .args = {{"app", 1}, {"competitor", 11}, {"days", 1}},
         .answers = {{"happenings",
                      {{{"day", "2026-12-02"},
                        {"kind", "release"},
                        {"text", "1.2"},
                        {"app", {{"name", "Calm"}}},
                        {"country", "us"}}}}},
         .sent = {{"happenings",
                   {{"app", 201}, {"countries", {"us", "de"}}, {"days", 1}, {"product", 1}}}},
         .answer = {{"app", "Calm"},
                    {"events",
                     {{{"about", "Calm"},
                       {"country", "us"},
                       {"day", "2026-12-02"},
                       {"kind", "release"},
                       {"text", "1.2"}}}}}},
        {.name = "app_timeline of an idea",
         .tool = "app_timeline",
         .args = {{"app", 2}},
         .refusal = "Idea is not in a store yet."},
        {.name = "check_status",
         .tool = "check_status",
         .answers = {{"status", status}, {"checks.failed", failed}},
         .sent = {{"status", nullptr}, {"checks.failed", nullptr}},
         .check =
             [](const json& a) {
                 EXPECT_EQ(a["checking"], true);
                 EXPECT_EQ(a["done"], 3);
                 EXPECT_EQ(a["total"], 9);
                 EXPECT_EQ(a["failed"], 1);
                 EXPECT_EQ(a["seconds_left"], 120);
                 EXPECT_EQ(a["failed_searches"].size(), 50u);
                 EXPECT_EQ(a["failed_searches"][0], (json{{"country", "us"},
                                                          {"keyword", "k"},
                                                          {"old_rank_kept", true},
                                                          {"reason", "Offline"}}));
             }},
    };
    testing::run_tool_cases(cases);
}

TEST(LibraryTools, EngineFailureEndsTheTool) {
    testing::FakeHost host;
    host.answer("library", testing::sample_library());
    host.fail("status", "INTERNAL", "Something went wrong here. Nothing was lost.");
    auto answer = call_tool("Claude", "check_status", json::object(), host);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "INTERNAL: Something went wrong here. Nothing was lost.");
    EXPECT_EQ(host.ops(), (std::vector<std::string>{"library", "status"}));
}

}  // namespace
}  // namespace velmora::mcp
