#include "velmora/mcp/server/engine_host.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/forwarding_host.hpp"
#include "velmora/api/dispatch/dispatch.hpp"
#include "velmora/core/app_info.hpp"
#include "velmora/db/results/search_answers.hpp"
#include "velmora/engine/host/engine_status.hpp"
#include "velmora/engine/platform/battery.hpp"
#include "velmora/engine/start/open_engine.hpp"
#include "velmora/mcp/server/tool_host.hpp"
#include "velmora/mcp/tools/tool_call.hpp"
#include "velmora/stores/http/secret_store.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::mcp {
namespace {

using nlohmann::json;

// The tools that read the keyword table or the overview from its text, written straight from
// the rows by the app's host, answer what they answer from its value: every row's fields, the tag
// names, the first apps, the page cut, a keyword found in any case and one not tracked, on an
// engine whose product tracks keywords with stored answers and tags.
TEST(EngineToolHost, ToolsAnswerFromTheTextWhatTheyAnswerFromTheValue) {
    velmora::testing::TempDir dir;
    engine::EngineEnvironment env;
    env.secrets = std::make_shared<stores::MemorySecretStore>();
    env.battery = std::make_shared<engine::FixedBattery>(false);
    env.service_url = "https://service.invalid";
    auto opened = engine::open_engine(dir.path() / "data", nullptr, nullptr, nullptr, env);
    ASSERT_TRUE(opened) << engine::api_error_text(opened.error());
    auto engine = *opened;
    const auto ok = [&](const std::string& op, json args) {
        auto answer = api::dispatch_call(engine, op, std::move(args));
        EXPECT_TRUE(answer) << op << ": " << (answer ? "" : answer.error().message);
        return answer.value_or(json());
    };
    const auto product =
        ok("product.add",
           {{"kind", "idea"}, {"name", "Sleep"}, {"countries", json::array({"us"})}})["id"];
    const auto added = ok("keywords.add", {{"product", product},
                                           {"text", "sleep\nsleep sounds\nwhite noise\nnap\ndream"},
                                           {"countries", json::array({"us"})}});
    const auto queries = added["queries"].get<std::vector<std::int64_t>>();
    ASSERT_EQ(queries.size(), 5u);
    // Stored answers for all but the last keyword, with names that need escaping.
    for (std::size_t i = 0; i + 1 < queries.size(); ++i) {
        db::SearchAnswer answer;
        for (int a = 0; a < 8; ++a) {
            core::AppInfo app;
            app.key = std::to_string(1'000 + (static_cast<int>(i) + a) % 10);
            app.name = "Calm \"" + app.key + "\" \\ ünïcode";
            app.developer = "Maker";
            answer.apps.push_back(app);
        }
        answer.at = engine->clock->now_secs();
        ASSERT_TRUE(db::store_search_answer(*engine->db, queries[i], answer));
    }
    const auto brand = ok("tag.add", {{"product", product}, {"name", "Brand"}})["id"];
    const auto tracked = added["tracked"];
    ok("tag.set", {{"tag", brand}, {"ids", {tracked[0], tracked[3]}}, {"on", true}});

    auto host = engine_tool_host(engine);
    // The same host with the text of each answer made from its value (ToolHost's own).
    testing::ForwardingHost by_value(host);
    const std::vector<std::pair<std::string, json>> calls = {
        {"list_keywords", {{"app", product}}},
        {"list_keywords", {{"app", product}, {"offset", 1}, {"limit", 2}}},
        {"list_keywords", {{"app", product}, {"tag", "brand"}}},
        {"list_keywords", {{"app", product}, {"offset", 9}}},
        {"keyword_countries", {{"app", product}, {"keyword", "SLEEP sounds"}}},
        {"keyword_history", {{"app", product}, {"keyword", "nap"}, {"days", 7}}},
        {"keyword_on_day", {{"app", product}, {"keyword", "not tracked"}, {"day", "2026-01-01"}}},
        {"get_overview", {{"days", 30}}},
    };
    for (const auto& [tool, args] : calls) {
        const json from_text = tool_result(call_tool("test", tool, args, *host));
        const json from_value = tool_result(call_tool("test", tool, args, by_value));
        EXPECT_EQ(from_text, from_value) << tool << " " << args.dump();
        if (tool == "list_keywords" && args.value("offset", 0) != 9) {
            EXPECT_NE(from_text.dump().find("Calm"), std::string::npos) << args.dump();
        }
    }
}

}  // namespace
}  // namespace velmora::mcp
