#include "support/tool_cases.hpp"

namespace velmora::mcp {
namespace {

using nlohmann::json;
using testing::ToolCase;

json detail(int top_count) {
    json top = json::array();
    for (int i = 0; i < top_count; ++i) {
        top.push_back({{"rank", i + 1},
                       {"app", {{"name", "A"}, {"developer", "D"}, {"id", 1}}},
                       {"rating", 4},
                       {"ratings", 10},
                       {"inName", false},
                       {"fromRatings", 3}});
    }
    return json{{"text", "sleep"},
                {"country", "us"},
                {"popularity", {{"state", "known"}, {"value", 61}}},
                {"difficulty", {{"value", 70}, {"fromRatings", 40}}},
                {"total", 200},
                {"top", top},
                {"queryId", 9}};
}

TEST(ResearchTools, LookUpAndShape) {
    const std::vector<ToolCase> cases = {
        {.name = "research_keyword",
         .tool = "research_keyword",
         .args = {{"keyword", " sleep "}, {"country", " US "}},
         .answers =
             {{"research",
               {{"detail", detail(40)}, {"suggestions", {"sleep sounds"}}, {"fresh", true}}}},
         .sent = {{"research", {{"country", "us"}, {"platform", "iphone"}, {"text", "sleep"}}}},
         .check =
             [](const json& a) {
                 EXPECT_EQ(a["top_apps"].size(), 25u);
                 EXPECT_EQ(a["popularity"], 61);
                 EXPECT_EQ(a["difficulty"], 70);
                 EXPECT_EQ(a["results"], 200);
                 EXPECT_EQ(a["suggestions"], (json{"sleep sounds"}));
                 EXPECT_EQ(a["top_apps"][0].size(), 6u);
                 EXPECT_FALSE(a.contains("fresh"));
             }},
        {.name = "research_keyword blank country sends null",
         .tool = "research_keyword",
         .args = {{"keyword", "x"}, {"country", "  "}, {"device", "mac"}},
         .answers = {{"research", json::object()}},
         .sent = {{"research", {{"country", nullptr}, {"platform", "mac"}, {"text", "x"}}}}},
        {.name = "suggest_keywords",
         .tool = "suggest_keywords",
         .args = {{"start", "sl"}, {"country", "DE"}},
         .answers = {{"hints", {"sleep", "slack"}}},
         .sent = {{"hints", {{"country", "de"}, {"text", "sl"}}}},
         .answer = {{"suggestions", {"sleep", "slack"}}}},
        {.name = "compare_countries keeps twelve",
         .tool = "compare_countries",
         .args = {{"keyword", "sleep"},
                  {"countries",
                   {"US", "de", "fr", "gb", "it", "es", "nl", "se", "no", "dk", "fi", "pl", "pt"}}},
         .answers = {{"compare",
                      {{{"country", "us"}, {"waiting", false}, {"detail", detail(12)}},
                       {{"country", "de"}, {"waiting", true}, {"detail", nullptr}}}}},
         .sent = {{"compare",
                   {{"countries",
                     {"us", "de", "fr", "gb", "it", "es", "nl", "se", "no", "dk", "fi", "pl"}},
                    {"platform", "iphone"},
                    {"text", "sleep"}}}},
         .check =
             [](const json& a) {
                 EXPECT_EQ(a["countries"][0]["top_apps"].size(), 10u);
                 EXPECT_EQ(a["countries"][1], (json{{"country", "de"},
                                                    {"difficulty", nullptr},
                                                    {"in_the_queue", true},
                                                    {"popularity", nullptr},
                                                    {"results", nullptr},
                                                    {"top_apps", json::array()}}));
             }},
        {.name = "popular_searches without a week",
         .tool = "popular_searches",
         .args = {{"country", "TR"}, {"limit", 0}},
         .answers = {{"popular", {{"week", nullptr}}}},
         .sent = {{"popular", {{"country", "tr"}, {"like", ""}, {"limit", 1}}}},
         .refusal =
             "Velmora has no Apple Ads list for this country, so there is no popularity to show."},
        {.name = "popular_searches",
         .tool = "popular_searches",
         .args = {{"country", "us"}, {"like", " sle "}, {"limit", 9000}},
         .answers = {{"popular",
                      {{"week", "2026-12-01"},
                       {"rows", json::array({json::array({"sleep", 60})})}}}},
         .sent = {{"popular", {{"country", "us"}, {"like", "sle"}, {"limit", 500}}}},
         .answer = {{"week", "2026-12-01"}, {"rows", json::array({json::array({"sleep", 60})})}}},
        {.name = "keyword_starters",
         .tool = "keyword_starters",
         .args = {{"app", 1}},
         .answers = {{"starters", {{{"text", "sleep"}, {"from", "name"}}}}},
         .sent = {{"starters", {{"product", 1}}}},
         .answer = {{"app", "Sleep Tracker"},
                    {"starters", {{{"from", "name"}, {"text", "sleep"}}}}}},
    };
    testing::run_tool_cases(cases);
}

TEST(DiscoveryTools, PlacesAndFilters) {
    json discover{{"apps", {{{"name", "Sleep Tracker"}}, {{"name", "Calm"}}, {{"name", "Third"}}}},
                  {"rows",
                   {{{"text", "rest"},
                     {"why", {"rivals"}},
                     {"popularity", {{"state", "none"}}},
                     {"difficulty", 10},
                     {"places", {3, 0}}},
                    {{"text", "nap"}, {"why", {"yours", "text"}}, {"places", {nullptr}}}}},
                  {"reading", true}};
    json shared = json::array();
    for (int i = 0; i < 250; ++i) {
        shared.push_back({{"queryId", i},
                          {"text", "k"},
                          {"country", "us"},
                          {"mine", i == 0 ? 0 : 3},
                          {"theirs", nullptr},
                          {"tracked", true},
                          {"popularity", {{"state", "known"}, {"value", 5}}},
                          {"difficulty", nullptr}});
    }
    const std::vector<ToolCase> cases = {
        {.name = "ranked_keywords rivals",
         .tool = "ranked_keywords",
         .args = {{"app", 1}, {"why", " rivals "}},
         .answers = {{"discover", discover}},
         .sent = {{"discover", {{"country", "us"}, {"product", 1}}}},
         .answer = {{"next_offset", nullptr},
                    {"rows",
                     {{{"difficulty", 10},
                       {"keyword", "rest"},
                       {"popularity", nullptr},
                       {"ranks", {{"Calm", "not in the results"}, {"Sleep Tracker", 3}}},
                       {"why", {"rivals"}}}}},
                    {"still_reading", true},
                    {"total", 1}}},
        {.name = "ranked_keywords capital R",
         .tool = "ranked_keywords",
         .args = {{"app", 1}, {"why", "Rivals"}},
         .answers = {{"discover", discover}},
         .sent = {{"discover", nullptr}},
         .check = [](const json& a) { EXPECT_EQ(a["total"], 0); }},
        {.name = "ranked_keywords every row",
         .tool = "ranked_keywords",
         .args = {{"app", 1}, {"why", ""}},
         .answers = {{"discover", {{"rows", discover["rows"]}, {"apps", discover["apps"]}}}},
         .sent = {{"discover", nullptr}},
         .check =
             [](const json& a) {
                 EXPECT_EQ(a["total"], 2);
                 EXPECT_EQ(a["rows"][1]["ranks"], (json{{"Sleep Tracker", "not checked"}}));
                 EXPECT_EQ(a["still_reading"], nullptr);
             }},
        {.name = "competitor_keywords name collides",
         .tool = "competitor_keywords",
         .args = {{"app", 1}, {"competitor", 12}, {"offset", 200}},
         .answers = {{"shared", shared}},
         .sent = {{"shared", {{"country", "us"}, {"mine", 101}, {"product", 1}, {"theirs", 302}}}},
         .check =
             [](const json& a) {
                 EXPECT_EQ(a["total"], 250);
                 EXPECT_EQ(a["rows"].size(), 50u);
                 EXPECT_EQ(a["next_offset"], nullptr);
                 EXPECT_EQ(a["rows"][0]["yours"], 3);
                 EXPECT_EQ(a["rows"][0]["competitor"], "not checked");
             }},
        {.name = "competitor_keywords",
         .tool = "competitor_keywords",
         .args = {{"app", 1}, {"competitor", 11}},
         .answers = {{"shared", shared}},
         .sent = {{"shared", {{"country", "us"}, {"mine", 101}, {"product", 1}, {"theirs", 201}}}},
         .check =
             [](const json& a) {
                 EXPECT_EQ(a["rows"].size(), 100u);
                 EXPECT_EQ(a["next_offset"], 100);
                 EXPECT_EQ(a["rows"][0]["yours"], "not in the results");
                 EXPECT_EQ(a["rows"][0]["Calm"], "not checked");
                 EXPECT_EQ(a["rows"][0]["popularity"], 5);
             }},
    };
    testing::run_tool_cases(cases);
}

}  // namespace
}  // namespace velmora::mcp
