/*
 * Checks what a caller gets when it runs an operation by name: which names exist, how a failure is
 * worded and logged, how deeply arguments may nest, and that the text form of an answer equals the
 * dump of its JSON value. Most tests go through the fixture's call, ok and fails; the log level
 * test uses dispatch_call to choose the caller, and the last test holds dispatch_text against
 * call. The two logging tests hang a stream sink on the shared velmora_engine::api logger and must
 * take it off again, because the sink writes into a stream that ends with the test.
 */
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
    // A new or removed operation changes this number. The set below would come out smaller than
    // the list if one name were entered twice.
    EXPECT_EQ(names.size(), 121u);
    std::set<std::string_view> unique(names.begin(), names.end());
    EXPECT_EQ(unique.size(), names.size());
    for (auto name : {"boot", "keywords.add", "product.removeCountry", "ai.newToken", "copy.check"})
        EXPECT_TRUE(unique.contains(name)) << name;
}

class DispatchTest : public testing::ApiFixture {};

TEST_F(DispatchTest, NamesMatchByteForByte) {
    // The names differ from status by case, a space or a suffix. The empty one gets the same
    // sentence with nothing between the quotes.
    for (std::string name : {"Status", " status", "status ", "", "status.Sources"}) {
        auto error = fails(name);
        EXPECT_EQ(error.code, "NOT_FOUND");
        EXPECT_EQ(error.message, "There is no \u201c" + name + "\u201d.");
        EXPECT_FALSE(error.detail);
        EXPECT_FALSE(error.retry_at);
    }
    // The exact spelling answers, so the refusals above come from the spelling and not from the
    // operation.
    EXPECT_TRUE(call("status"));
}

TEST_F(DispatchTest, AnUnknownNameThatIsNotUtf8IsRepairedInTheMessage) {
    struct Case {
        std::string name;
        std::string shown;
    };
    // The cut-off sequence e2 80 becomes one U+FFFD, but ed a0 80, an encoded surrogate, becomes
    // three, because a0 may not follow ed and each byte is then bad by itself. A NUL is valid
    // UTF-8 and stays; both strings give their length of 3, since without it they would end after
    // the a.
    const Case cases[] = {
        {"sta\xfftus", "sta\uFFFDtus"},
        {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},
        {"st\xe2\x80", "st\uFFFD"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        auto error = fails(c.name);
        EXPECT_EQ(error.code, "NOT_FOUND");
        EXPECT_EQ(error.message, "There is no \u201c" + c.shown + "\u201d.");
        // The answer is written as JSON for every caller.
        EXPECT_NO_THROW(EXPECT_FALSE(engine::api_error_json(error).dump().empty()));
    }
}

TEST_F(DispatchTest, EveryFailureIsLoggedOnceAndSuccessesNotAtAll) {
    std::ostringstream out;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
    auto logger = engine::log_target("velmora_engine::api");
    // spdlog changes its list of sinks without a lock, so nothing else may log through this logger
    // while the sink is added or removed.
    logger->sinks().push_back(sink);
    ok("status");
    // Looked at before the failing call, so that the one line counted below belongs to pause
    // alone.
    EXPECT_EQ(out.str(), "");
    fails("pause", json{{"on", "yes"}});
    logger->sinks().pop_back();
    auto text = out.str();
    // A record ends with one newline, so counting newlines counts records.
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
    // The same two refusals run for both callers, so the caller alone explains the step from info
    // down to debug.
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
    // The level comes first and the message right after it, so a record starts like "debug
    // method=pause" and one comparison covers both.
    sink->set_pattern("%l %v");
    auto logger = engine::log_target("velmora_engine::api");
    logger->sinks().push_back(sink);
    // Below this level the logger would drop the debug records, and their count would be 0 instead
    // of 1. The level is put back to info at the end because the logger outlives the test.
    logger->set_level(spdlog::level::trace);
    for (const auto& c : cases) {
        out.str("");
        EXPECT_FALSE(dispatch_call(engine_, c.method, c.args, {}, c.caller));
        const auto text = out.str();
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        // With a start position of 0, rfind can match at the very beginning and nowhere else.
        EXPECT_EQ(text.rfind(c.level + " method=" + c.method, 0), 0u) << text;
    }
    logger->set_level(spdlog::level::info);
    logger->sinks().pop_back();
}

// Arguments nested `levels` deep under the member "x", built by the library's own parser, which
// has no limit.
json nested_args(std::size_t levels) {
    // The object counts as the first level: 3 gives {"x":[[]]}, one object and two lists. levels
    // must be at least 1, since 0 would wrap round to a huge length.
    return json::parse("{\"x\":" + std::string(levels - 1, '[') + std::string(levels - 1, ']') +
                       "}");
}

TEST_F(DispatchTest, ArgumentsNestedDeeperThanTheLimitAreRefusedBeforeAnyOperation) {
    const std::string before = engine::stored_settings_text(engine::settings_snapshot(*engine_));
    // The name nothing is no operation, yet it must get the same refusal and not NOT_FOUND: the
    // depth is checked before the name is looked up.
    for (std::string method : {"ticket.new", "channel.add", "settings.set", "status", "nothing"}) {
        SCOPED_TRACE(method);
        // 65 is the first depth past the limit of 64; 100,000 shows that the refusal also holds
        // far beyond it.
        for (std::size_t levels : {std::size_t(65), std::size_t(100'000)}) {
            auto error = fails(method, nested_args(levels));
            EXPECT_EQ(error.code, "VALIDATION_FAILED");
            EXPECT_EQ(error.message, "Something in that request was not right.");
            EXPECT_EQ(error.detail, "args: recursion limit exceeded");
        }
    }
    // The refused settings.set must leave no trace in the stored settings.
    EXPECT_EQ(engine::stored_settings_text(engine::settings_snapshot(*engine_)), before);
    // Up to the limit the operation runs (an unknown member of a patch is dropped).
    EXPECT_TRUE(call("settings.set", nested_args(64)));
    EXPECT_TRUE(call("status", nested_args(64)));
}

TEST_F(DispatchTest, OperationsWithoutArgumentsTakeAnyArgumentsValue) {
    for (const json& args : {json(nullptr), json::object(), json::array({1, 2}), json("x")})
        EXPECT_TRUE(call("outbox", args)) << args.dump();
}

// The answer text is the JSON value's dump in each way a caller dumps it, for the answers
// written straight from their rows, for the others and for failures alike.
TEST_F(DispatchTest, AnswerTextsAreTheDumpOfTheValue) {
    // The names and texts stored here carry quotes, a tab, a backslash, a control byte and letters
    // outside ASCII, so a wrong escape in an answer written straight from rows shows up as a
    // difference.
    const auto app = store_app(core::Store::ios, "100", "Sleep \"Well\"\t\xc3\xa9", "dev-1");
    const auto product = ok("product.add", json{{"ios", app}, {"countries", {"us", "de"}}})["id"];
    const auto added = ok("keywords.add", json{{"text", "sleep\nsound\ncaf\xc3\xa9 \xe6\x97\xa5"},
                                               {"product", product},
                                               {"countries", {"us", "de"}}});
    const auto query = added["queries"][0];
    ok("note.add", json{{"product", product}, {"day", "2026-03-01"}, {"text", "launch \"1\""}});
    ok("tag.add", json{{"product", product}, {"name", "brand \\ \x01"}});
    // Each operation runs three times per entry, once for the value and once for each text, so
    // entries must be plain reads: one that changed data could differ from itself.
    const json calls[][2] = {
        {"keywords", {{"product", product}}},
        {"keywords", {{"product", product}, {"country", "de"}}},
        {"keywords", {{"product", product}, {"country", "zz"}}},
        {"keywords", {{"product", product}, {"platform", "ipad"}}},
        {"keywords", {{"product", 999}}},
        {"keywords", {{"product", "one"}}},
        {"keyword.history", {{"query", query}, {"product", product}, {"days", 90}}},
        {"keyword.history", {{"query", query}, {"apps", {app}}}},
        {"keyword.history", {{"query", 999}}},
        {"overview", {{"product", product}, {"days", 30}}},
        {"overview", {{"days", 1}}},
        {"tags", {{"product", product}}},
        {"no.such", nullptr},
    };
    using Invalid = json::error_handler_t;
    for (const auto& [method, args] : calls) {
        const auto name = method.get<std::string>();
        auto value = call(name, args);
        for (const auto invalid : {Invalid::strict, Invalid::replace}) {
            auto text = dispatch_text(engine_, name, args, {}, Caller::shell, invalid);
            // This has to stop the test on a mismatch, because the branches below read the text or
            // the error without asking again which one is there.
            ASSERT_EQ(bool(text), bool(value)) << name << " " << args.dump();
            if (value)
                EXPECT_EQ(*text, value->dump(-1, ' ', false, invalid))
                    << name << " " << args.dump();
            else
                EXPECT_EQ(engine::api_error_json(text.error()),
                          engine::api_error_json(value.error()));
        }
    }
}

}  // namespace
}  // namespace velmora::api
