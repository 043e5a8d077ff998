#include "velmora/api/dispatch/dispatch.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <set>
#include <sstream>

#include "api_fixture.hpp"
#include "velmora/engine/host/settings.hpp"
#include "velmora/engine/platform/logging.hpp"

namespace velmora::api {
namespace {

using nlohmann::json;

TEST(OperationNamesTest, HoldsTheHundredAndTwentyOneNamesOnce) {
    auto names = operation_names();
    EXPECT_EQ(names.size(), 121u);
    std::set<std::string_view> unique(names.begin(), names.end());
    EXPECT_EQ(unique.size(), names.size());
    for (auto name : {"boot", "keywords.add", "product.removeCountry", "ai.newToken", "copy.check"})
        EXPECT_TRUE(unique.contains(name)) << name;
}

class DispatchTest : public testing::ApiFixture {};

TEST_F(DispatchTest, NamesMatchByteForByte) {
    for (std::string name : {"Status", " status", "status ", "", "status.Sources"}) {
        auto error = fails(name);
        EXPECT_EQ(error.code, "NOT_FOUND");
        EXPECT_EQ(error.message, "There is no \u201c" + name + "\u201d.");
        EXPECT_FALSE(error.detail);
        EXPECT_FALSE(error.retry_at);
    }
    EXPECT_TRUE(call("status"));
}

TEST_F(DispatchTest, EveryFailureIsLoggedOnceAndSuccessesNotAtAll) {
    std::ostringstream out;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
    auto logger = engine::log_target("velmora_engine::api");
    logger->sinks().push_back(sink);
    ok("status");
    EXPECT_EQ(out.str(), "");
    fails("pause", json{{"on", "yes"}});
    logger->sinks().pop_back();
    auto text = out.str();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_NE(text.find("method=pause"), std::string::npos) << text;
    EXPECT_NE(text.find("VALIDATION_FAILED: Something in that request was not right."),
              std::string::npos)
        << text;
}

TEST_F(DispatchTest, TheAiToolsMistakesAreLoggedAtDebugLevelOnly) {
    struct Case {
        Caller caller;
        std::string method;
        json args;
        std::string level;
    };
    const Case cases[] = {
        {Caller::shell, "pause", json{{"on", "yes"}}, "info"},
        {Caller::shell, "discover", json{{"product", 9999}, {"country", "us"}}, "info"},
        {Caller::ai_tools, "pause", json{{"on", "yes"}}, "debug"},
        {Caller::ai_tools, "discover", json{{"product", 9999}, {"country", "us"}}, "debug"},
        // A tool names its operations itself: an unknown one is the engine's fault.
        {Caller::ai_tools, "no.such", json::object(), "info"},
    };
    std::ostringstream out;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
    sink->set_pattern("%l %v");
    auto logger = engine::log_target("velmora_engine::api");
    logger->sinks().push_back(sink);
    logger->set_level(spdlog::level::trace);
    for (const auto& c : cases) {
        out.str("");
        EXPECT_FALSE(dispatch_call(engine_, c.method, c.args, {}, c.caller));
        const auto text = out.str();
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        EXPECT_EQ(text.rfind(c.level + " method=" + c.method, 0), 0u) << text;
    }
    logger->set_level(spdlog::level::info);
    logger->sinks().pop_back();
}

// Arguments nested `levels` deep under the member "x", built by the library's own parser, which
// has no limit.
json nested_args(std::size_t levels) {
    return json::parse("{\"x\":" + std::string(levels - 1, '[') + std::string(levels - 1, ']') +
                       "}");
}

TEST_F(DispatchTest, ArgumentsNestedDeeperThanTheLimitAreRefusedBeforeAnyOperation) {
    const std::string before = engine::stored_settings_text(engine::settings_snapshot(*engine_));
    for (std::string method : {"ticket.new", "channel.add", "settings.set", "status", "nothing"}) {
        SCOPED_TRACE(method);
        for (std::size_t levels : {std::size_t(65), std::size_t(100'000)}) {
            auto error = fails(method, nested_args(levels));
            EXPECT_EQ(error.code, "VALIDATION_FAILED");
            EXPECT_EQ(error.message, "Something in that request was not right.");
            EXPECT_EQ(error.detail, "args: recursion limit exceeded");
        }
    }
    EXPECT_EQ(engine::stored_settings_text(engine::settings_snapshot(*engine_)), before);
    // Up to the limit the operation runs (an unknown member of a patch is dropped).
    EXPECT_TRUE(call("settings.set", nested_args(64)));
    EXPECT_TRUE(call("status", nested_args(64)));
}

TEST_F(DispatchTest, OperationsWithoutArgumentsTakeAnyArgumentsValue) {
    for (const json& args : {json(nullptr), json::object(), json::array({1, 2}), json("x")})
        EXPECT_TRUE(call("outbox", args)) << args.dump();
}

}  // namespace
}  // namespace velmora::api
