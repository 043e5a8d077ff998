#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/fake_host.hpp"
#include "velmora/mcp/tools/tool_call.hpp"

namespace velmora::mcp::testing {

// A small library: an app in both stores with two competitors, an idea and an unreleased app.
inline nlohmann::json sample_library() {
    using nlohmann::json;
    json ios{{"category", "Health"}, {"developer", "Dev Ltd"},  {"id", 101},
             {"key", "123"},         {"name", "Sleep Tracker"}, {"store", "ios"}};
    json play{{"category", "HEALTH"},
              {"developer", "Dev Ltd"},
              {"id", 102},
              {"key", "com.sleep"},
              {"name", "Sleep Tracker: Sleep Sounds"},
              {"store", "play"}};
    json calm{{"category", "Health"}, {"developer", "Calm Inc"}, {"id", 201},
              {"key", "555"},         {"name", "Calm"},          {"store", "ios"}};
    json rival_play{{"id", 302}, {"key", "com.yours"}, {"name", "Yours App"}, {"store", "play"}};
    return json{{"folders", json::array()},
                {"products",
                 {{{"id", 1},
                   {"name", "Sleep Tracker"},
                   {"tagline", "Sleep better"},
                   {"note", "my note"},
                   {"kind", "app"},
                   {"countries", {"us", "de"}},
                   {"keywords", 12},
                   {"paused", false},
                   {"ios", ios},
                   {"play", play},
                   {"rivals",
                    {{{"id", 11}, {"name", "Calm"}, {"ios", calm}, {"play", nullptr}},
                     {{"id", 12}, {"name", "yours"}, {"ios", nullptr}, {"play", rival_play}}}}},
                  {{"id", 2},
                   {"name", "Idea"},
                   {"kind", "idea"},
                   {"countries", {"fr"}},
                   {"ios", nullptr},
                   {"play", nullptr},
                   {"rivals", json::array()}},
                  {{"id", 3},
                   {"name", "Soon"},
                   {"kind", "unreleased"},
                   {"countries", json::array()},
                   {"ios", nullptr},
                   {"play", nullptr},
                   {"rivals", json::array()}}}}};
}

// One tool call: the arguments and canned engine answers in, what it sent and answered out.
struct ToolCase {
    std::string name;
    std::string tool;
    nlohmann::json args = nlohmann::json::object();
    // Canned answers, by operation (each queued in order).
    std::vector<std::pair<std::string, nlohmann::json>> answers = {};
    // The operations after `library`, in order, with their arguments (null: not compared).
    std::vector<std::pair<std::string, nlohmann::json>> sent = {};
    // The answer (compared whole) unless it is null, ...
    nlohmann::json answer = nullptr;
    // ... or the refusal text, when not empty.
    std::string refusal = {};
    // Further checks of the answer.
    std::function<void(const nlohmann::json&)> check = {};
    // The texts of the change notices sent.
    std::vector<std::string> notices = {};
    // The undo ids of those notices (compared when not empty).
    std::vector<nlohmann::json> undos = {};
};

// Runs each case on a fresh fake engine holding `sample_library()`.
inline void run_tool_cases(const std::vector<ToolCase>& cases,
                           const std::function<void(FakeHost&)>& prepare = {}) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost host;
        host.current.ai_remove = true;
        host.answer("library", sample_library());
        if (prepare)
            prepare(host);
        for (const auto& [op, value] : c.answers)
            host.answer(op, value);
        auto answer = call_tool("Claude", c.tool, c.args, host);
        if (!c.refusal.empty()) {
            ASSERT_FALSE(answer) << answer->dump();
            EXPECT_EQ(answer.error(), c.refusal);
        } else {
            ASSERT_TRUE(answer) << answer.error();
            if (!c.answer.is_null()) {
                EXPECT_EQ(*answer, c.answer);
            }
            if (c.check)
                c.check(*answer);
        }
        std::vector<std::pair<std::string, nlohmann::json>> sent;
        for (const auto& call : host.calls) {
            if (call.op != "library")
                sent.emplace_back(call.op, call.args);
        }
        ASSERT_EQ(sent.size(), c.sent.size()) << [&] {
            std::string ops;
            for (const auto& s : sent)
                ops += s.first + " " + s.second.dump() + "\n";
            return ops;
        }();
        for (std::size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].first, c.sent[i].first);
            if (!c.sent[i].second.is_null()) {
                EXPECT_EQ(sent[i].second, c.sent[i].second) << sent[i].first;
            }
        }
        std::vector<std::string> notices;
        std::vector<nlohmann::json> undos;
        for (std::size_t i = 0; i < host.events.size(); ++i) {
            const auto& e = host.events[i];
            if (e["type"] == "ai-change") {
                notices.push_back(e["text"]);
                undos.push_back(e["undo"]);
                ASSERT_LT(i + 1, host.events.size());
                EXPECT_EQ(host.events[i + 1]["type"], "library");
            }
        }
        EXPECT_EQ(notices, c.notices);
        if (!c.undos.empty()) {
            EXPECT_EQ(undos, c.undos);
        }
    }
}

}  // namespace velmora::mcp::testing
