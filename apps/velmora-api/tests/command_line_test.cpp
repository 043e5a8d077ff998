/*
 * Fixes how a list of argument words becomes a `CommandLine` or a refusal text. Options come
 * first, then `call` or `repl`, and the words after that belong to the command. The tests pass
 * words through one small helper and look either at the fields read or at the exact refusal, so
 * rewording a message means changing it here too. No state is shared between tests.
 */
#include "command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::api_tool {
namespace {

// By value, so that a test can write the words as a braced list. The views point at string
// literals, which outlive the result; words built from temporary strings would have to be kept
// alive by the caller.
std::expected<CommandLine, std::string> parse(std::vector<std::string_view> args) {
    return parse_command_line(args);
}

TEST(CommandLineTest, ReadsEveryOption) {
    auto line = parse({"--data", "/tmp/d", "--tz", "Europe/Berlin", "--store", "fake:a.json",
                       "--service", "offline", "--workers", "--events", "--now", "1772359200",
                       "call", "keywords.add", "{\"product\":1}"});
    ASSERT_TRUE(line) << line.error();
    EXPECT_EQ(line->data, "/tmp/d");
    EXPECT_EQ(line->tz, std::optional<std::string>("Europe/Berlin"));
    // The word is cut at its colon: `fake:a.json` gives the kind `fake` and the file `a.json`.
    EXPECT_EQ(line->store.kind, Answers::Kind::fake);
    EXPECT_EQ(line->store.file, "a.json");
    EXPECT_EQ(line->service.kind, Answers::Kind::offline);
    EXPECT_TRUE(line->workers);
    EXPECT_TRUE(line->events);
    EXPECT_EQ(line->now, std::optional<std::int64_t>(1'772'359'200));
    EXPECT_EQ(line->mode, CommandLine::Mode::call);
    EXPECT_EQ(line->method, "keywords.add");
    // The JSON stays the text that was typed; reading the line does not parse it.
    EXPECT_EQ(line->args, std::optional<std::string>("{\"product\":1}"));

    auto repl = parse({"--data", "d", "repl"});
    ASSERT_TRUE(repl);
    EXPECT_EQ(repl->mode, CommandLine::Mode::repl);
    EXPECT_EQ(repl->store.kind, Answers::Kind::live);
    EXPECT_FALSE(repl->workers);
    auto bare = parse({"--data", "d", "call", "status"});
    ASSERT_TRUE(bare);
    // With no word after the method, `args` is absent, not an empty text.
    EXPECT_FALSE(bare->args);
}

TEST(CommandLineTest, HelpAmongTheOptionsIsAllThatIsDone) {
    // Alone, after other options and before ones that would not read: help, nothing else.
    for (const auto& args :
         std::vector<std::vector<std::string_view>>{{"--help"},
                                                    {"-h"},
                                                    {"--data", "d", "--workers", "--help"},
                                                    {"--help", "--now", "x", "repl"}}) {
        auto line = parse(args);
        // `--help` alone has neither `--data` nor a command and still reads, so help comes before
        // the checks for what is required. In the last list it also keeps the bad `--now x` from
        // being refused.
        ASSERT_TRUE(line) << line.error();
        EXPECT_TRUE(line->help);
    }
    EXPECT_FALSE(parse({"--data", "d", "repl"})->help);
    // After the command it is the command's argument, not an option.
    auto call = parse({"--data", "d", "call", "status", "--help"});
    ASSERT_TRUE(call);
    EXPECT_FALSE(call->help);
    EXPECT_EQ(call->args, std::optional<std::string>("--help"));
    // The text names every option and what the defaults reach.
    const std::string text(help_text());
    EXPECT_TRUE(text.starts_with(usage()));
    for (const char* named : {"--data", "--tz", "--store", "--service", "--workers", "--events",
                              "--now", "--help", "live (the default)", "keyring"})
        EXPECT_NE(text.find(named), std::string::npos) << named;
}

TEST(CommandLineTest, RefusesWhatDoesNotRead) {
    struct Case {
        std::vector<std::string_view> args;
        std::string reason;
    };
    // A missing value and an empty one differ: `--data` as the last word "needs a value", while
    // `--data ""` "needs a folder". `12x` shows that the whole word must be a number, not just its
    // start.
    const std::vector<Case> cases = {
        {{"repl"}, "--data DIR is required"},
        {{"--data", "d"}, "say call METHOD or repl"},
        {{"--data"}, "--data needs a value"},
        {{"--data", "", "repl"}, "--data needs a folder"},
        {{"--data", "d", "call"}, "call needs a METHOD"},
        {{"--data", "d", "--store", "fake:", "repl"},
         "--store takes live, offline or fake:FILE, not \u201cfake:\u201d"},
        {{"--data", "d", "--service", "online", "repl"},
         "--service takes live, offline or fake:FILE, not \u201conline\u201d"},
        {{"--data", "d", "--now", "-5", "repl"}, "--now takes Unix seconds, not \u201c-5\u201d"},
        {{"--data", "d", "--now", "12x", "repl"}, "--now takes Unix seconds, not \u201c12x\u201d"},
        {{"--data", "d", "--port", "80", "repl"}, "unknown argument \u201c--port\u201d"},
        {{"--data", "d", "call", "status", "{}", "more"},
         "unexpected \u201cmore\u201d after the command"},
        {{"--data", "d", "repl", "extra"}, "unexpected \u201cextra\u201d after the command"},
    };
    for (const auto& c : cases) {
        auto line = parse(c.args);
        ASSERT_FALSE(line) << c.reason;
        EXPECT_EQ(line.error(), c.reason);
    }
}

}  // namespace
}  // namespace velmora::api_tool
