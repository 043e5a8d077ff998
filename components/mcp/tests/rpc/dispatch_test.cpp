#include "velmora/mcp/rpc/dispatch.hpp"

#include <gtest/gtest.h>

#include "support/fake_host.hpp"
#include "velmora/mcp/rpc/json_text.hpp"
#include "velmora/mcp/rpc/prompts.hpp"
#include "velmora/mcp/tools/tool_call.hpp"

namespace velmora::mcp {
namespace {

using nlohmann::json;

struct DispatchCase {
    std::string name;
    std::string message;
    std::string answer;  // compact JSON, or empty for no answer
};

TEST(Dispatch, AnswersEachMethod) {
    auto host = std::make_shared<testing::FakeHost>();
    McpState state{host, std::make_shared<SessionList>()};
    const std::vector<DispatchCase> cases = {
        {"ping with params", R"({"id":1,"method":"ping","params":[1]})",
         R"({"id":1,"jsonrpc":"2.0","result":{}})"},
        {"id null is answered", R"({"id":null,"method":"ping"})",
         R"({"id":null,"jsonrpc":"2.0","result":{}})"},
        {"object id kept", R"({"id":{"b":1,"a":2},"method":"ping"})",
         R"({"id":{"a":2,"b":1},"jsonrpc":"2.0","result":{}})"},
        {"notification", R"({"method":"ping"})", ""},
        {"initialize without id", R"({"method":"initialize"})", ""},
        {"not an object", "[1]", ""},
        {"missing method", R"({"id":1})",
         R"({"error":{"code":-32601,"message":" is not supported."},"id":1,"jsonrpc":"2.0"})"},
        {"resources/read", R"({"id":2,"method":"resources/read"})",
         R"({"error":{"code":-32601,"message":"resources/read is not supported."},"id":2,"jsonrpc":"2.0"})"},
        {"resources/list", R"({"id":3,"method":"resources/list"})",
         R"({"id":3,"jsonrpc":"2.0","result":{"resources":[]}})"},
        {"templates", R"({"id":4,"method":"resources/templates/list"})",
         R"({"id":4,"jsonrpc":"2.0","result":{"resourceTemplates":[]}})"},
        {"unknown tool", R"({"id":5,"method":"tools/call","params":{"name":"nope"}})",
         R"({"error":{"code":-32602,"message":"There is no tool called nope."},"id":5,"jsonrpc":"2.0"})"},
        {"unknown prompt", R"({"id":6,"method":"prompts/get","params":{"name":"Aso_Plan"}})",
         R"({"error":{"code":-32602,"message":"There is no such prompt."},"id":6,"jsonrpc":"2.0"})"},
    };
    for (const auto& c : cases) {
        std::optional<std::string> session;
        auto answer = dispatch_message(*parse_json(c.message), state, "Your AI", session);
        EXPECT_EQ(answer ? compact(*answer) : "", c.answer) << c.name;
        EXPECT_FALSE(session) << c.name;
    }
    EXPECT_TRUE(host->seen.empty());
    EXPECT_EQ(state.sessions->size(), 0u);
}

TEST(Dispatch, InitializeNegotiatesTheVersionAndMakesASession) {
    auto host = std::make_shared<testing::FakeHost>();
    McpState state{host, std::make_shared<SessionList>()};
    const std::vector<std::pair<json, std::string>> cases = {
        {nullptr, "2025-11-25"},
        {{{"protocolVersion", "2024-11-05"}}, "2024-11-05"},
        {{{"protocolVersion", "2025-03-26"}}, "2025-03-26"},
        {{{"protocolVersion", "2023-01-01"}}, "2025-11-25"},
        {{{"protocolVersion", 20250618}}, "2025-11-25"},
    };
    for (const auto& [params, version] : cases) {
        std::optional<std::string> session;
        json message{{"id", 7}, {"method", "initialize"}};
        if (!params.is_null())
            message["params"] = params;
        auto answer = dispatch_message(message, state, "x", session);
        ASSERT_TRUE(answer);
        EXPECT_EQ((*answer)["id"], 7);
        EXPECT_EQ((*answer)["result"]["protocolVersion"], version);
        EXPECT_EQ((*answer)["result"]["serverInfo"],
                  (json{{"name", "velmora"}, {"title", "Velmora"}, {"version", "0.1.12"}}));
        ASSERT_TRUE(session);
        EXPECT_EQ(session->size(), 32u);
        EXPECT_EQ(session->find_first_not_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos);
        EXPECT_EQ(state.sessions->client_of(*session), "Your AI");
    }
    EXPECT_EQ(host->seen.back(), (std::pair<std::string, std::string>{"Your AI", "connected"}));
    // The title decides over the name.
    std::optional<std::string> session;
    // Only what the host was told is looked at.
    (void)dispatch_message(
        json{{"id", 1},
             {"method", "initialize"},
             {"params", {{"clientInfo", {{"name", "cursor"}, {"title", "My Gemini"}}}}}},
        state, "x", session);
    EXPECT_EQ(state.sessions->client_of(*session), "Gemini");
}

TEST(Dispatch, TheHundredAndSecondSessionPushesOutTheFirst) {
    auto host = std::make_shared<testing::FakeHost>();
    McpState state{host, std::make_shared<SessionList>()};
    std::vector<std::string> ids;
    for (int i = 0; i < 102; ++i) {
        std::optional<std::string> session;
        // Only the session it makes is looked at.
        (void)dispatch_message(json{{"id", i}, {"method", "initialize"}}, state, "x", session);
        ids.push_back(*session);
        if (i == 100) {
            EXPECT_EQ(state.sessions->size(), 101u);
            EXPECT_TRUE(state.sessions->client_of(ids[0]));
        }
    }
    EXPECT_EQ(state.sessions->size(), 101u);
    EXPECT_FALSE(state.sessions->client_of(ids[0]));
    EXPECT_TRUE(state.sessions->client_of(ids[1]));
}

TEST(JsonText, NestingIsLimited) {
    EXPECT_TRUE(parse_json(std::string(64, '[') + std::string(64, ']')));
    EXPECT_FALSE(parse_json(std::string(65, '[') + std::string(65, ']')));
    EXPECT_FALSE(parse_json(std::string(100000, '[')));
    EXPECT_FALSE(parse_json(std::string(100000, '[') + std::string(100000, ']')));
    EXPECT_FALSE(parse_json(std::string("{\"id\":1}\0{", 10)));
    EXPECT_FALSE(parse_json(""));
    EXPECT_FALSE(parse_json("\"\xff\""));
    EXPECT_EQ(compact(json{{"b", 1}, {"a", {{"d", 1}, {"c", 2}}}}), R"({"a":{"c":2,"d":1},"b":1})");
}

// An answer is written with the same bytes as compact() gives, a tool result's structured content
// taken from its text: odd keys and texts, bytes that are not UTF-8, lists, errors and batches.
TEST(JsonText, AnswersAreWrittenAsCompactWritesThem) {
    const json odd{{"z", {1, 2.5, nullptr, true}},
                   {"\u00e9t\u00e9 \"q\"\n", "\xff\xfe bad \u2028"},
                   {"a", {{"b", json::object()}, {"c", json::array()}}},
                   {"n", -9'223'372'036'854'775'807LL}};
    const auto answer = [](const json& result) {
        return json{{"id", "\"x\"\xff"}, {"jsonrpc", "2.0"}, {"result", result}};
    };
    const std::vector<json> messages = {
        answer(tool_result(odd)),
        answer(tool_result(json{{"apps", json::array({odd, odd})}})),
        answer(tool_result(json{1, "two"})),
        answer(tool_result(std::unexpected(std::string("no \xff")))),
        answer(json::object()),
        json{{"error", {{"code", -32600}, {"message", "m"}}}, {"id", nullptr}, {"jsonrpc", "2.0"}},
        json::array({answer(tool_result(odd)), answer(json::object()),
                     answer(tool_result(json{{"b", 1}}))}),
    };
    for (const auto& message : messages)
        EXPECT_EQ(compact_answer(message), compact(message)) << compact(message);
}

TEST(Prompts, ListAndFill) {
    auto list = list_prompts();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0]["name"], "aso_plan");
    EXPECT_EQ(list[3]["name"], "complaints");
    EXPECT_EQ(list[1]["arguments"][0],
              (json{{"description", "The app's name or its id from list_apps"},
                    {"name", "app"},
                    {"required", true}}));
    EXPECT_EQ(list[1]["arguments"][1]["required"], false);

    auto text = [](std::string_view name, const json& args) {
        return (*get_prompt(name, args))["messages"][0]["content"]["text"].get<std::string>();
    };
    auto first_line = [](const std::string& t) { return t.substr(0, t.find('\n')); };
    EXPECT_EQ(first_line(text("aso_plan", nullptr)),
              "Do an ASO pass for my app in its first country with Velmora. Use only the numbers "
              "Velmora gives; when popularity is null, say Apple gives none, never guess one.");
    EXPECT_EQ(first_line(text("weekly_report", {{"app", 12}, {"country", "  de "}})),
              "Write a short weekly report for my app in de with Velmora.");
    EXPECT_EQ(first_line(text("weekly_report", {{"app", "   "}})),
              "Write a short weekly report for my app in its first country with Velmora.");
    EXPECT_EQ(first_line(text("weekly_report", {{"app", std::string(100, 'a')}})),
              "Write a short weekly report for " + std::string(80, 'a') +
                  " in its first country with Velmora.");
    EXPECT_EQ(first_line(text("weekly_report", {{"app", "X {country}"}, {"country", "fr"}})),
              "Write a short weekly report for X fr in fr with Velmora.");
    auto complaints = text("complaints", {{"country", "tr"}});
    EXPECT_NE(complaints.find(
                  "1. review_topics for my app with stars [1, 2] (country tr if I gave one)."),
              std::string::npos);
    EXPECT_EQ(std::count(complaints.begin(), complaints.end(), '\n'), 4);
    auto filled = *get_prompt("complaints", nullptr);
    EXPECT_EQ(filled["messages"][0]["role"], "user");
    EXPECT_EQ(filled["messages"][0]["content"]["type"], "text");
    EXPECT_FALSE(get_prompt("Aso_Plan", nullptr));
}

}  // namespace
}  // namespace velmora::mcp
