/*
 * Drives tools_call, tool_result and the argument and paging helpers with GoogleTest, using a fake
 * host instead of a running application. Each tools_call test sets up the host's answers, wraps
 * the host with an empty session list in an McpState, and then inspects both the reply and what
 * the host recorded. An unknown tool comes back as an error value, while refusals, bad arguments
 * and host failures come back as ordinary results with isError set. The helper tests need no host
 * and pass JSON straight in.
 */
#include "velmora/mcp/tools/tool_call.hpp"

#include <gtest/gtest.h>

#include "support/fake_host.hpp"
#include "support/tool_cases.hpp"
#include "velmora/mcp/tools/frame.hpp"

namespace velmora::mcp {
namespace {

using nlohmann::json;

// The cases fill these fields by position, so a new or moved field shifts every row. A non-empty
// error selects the error branch; otherwise text has to hold the expected reply.
struct CallCase {
    std::string name;
    json params;
    bool write = true;
    // The -32602 message, or the ToolResult text.
    std::string error = {};
    std::string text = {};
    // True when the call got past the up-front checks, so the host must have recorded both a use
    // and at least one call.
    bool noted = false;
};

// The add_keywords row with writing off also lacks `app`, yet expects the permission text, which
// pins the permission check ahead of the argument check. Null counts as missing and stops before
// the note, but an empty string passes and is turned down by the tool itself, after the note.
TEST(ToolsCall, ChecksInOrderThenNotesThenRuns) {
    const std::vector<CallCase> cases = {
        {"unknown tool", {{"name", "nope"}}, true, "There is no tool called nope."},
        {"no name", json::object(), true, "There is no tool called ."},
        {"group off before a missing argument",
         {{"name", "add_keywords"}},
         false,
         "",
         "The user has not allowed this. They can turn it on in Velmora, Settings, AI connection: "
         "\u201cAdd and change\u201d."},
        {"arguments as a list",
         {{"name", "add_keywords"}, {"arguments", {1, 2}}},
         true,
         "",
         "`app` is missing."},
        {"null argument",
         {{"name", "add_keywords"}, {"arguments", {{"app", 1}, {"keywords", nullptr}}}},
         true,
         "",
         "`keywords` is missing."},
        {"empty text counts as present",
         {{"name", "add_keywords"}, {"arguments", {{"app", 1}, {"keywords", ""}}}},
         true,
         "",
         "Give 1 to 100 keywords.",
         true},
        {"app as 5.0",
         {{"name", "keyword_starters"}, {"arguments", {{"app", 5.0}}}},
         true,
         "",
         "`app` has to be a whole number.",
         true},
        {"app unknown",
         {{"name", "keyword_starters"}, {"arguments", {{"app", 5}}}},
         true,
         "",
         "There is no app with the id 5. Use list_apps.",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh host per case keeps the recorded uses and calls of one row out of the next.
        auto host = std::make_shared<testing::FakeHost>();
        host->current.ai_write = c.write;
        host->answer("library", testing::sample_library());
        McpState state{host, std::make_shared<SessionList>()};
        auto result = tools_call(c.params, "Claude", state);
        if (!c.error.empty()) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), c.error);
        } else {
            ASSERT_TRUE(result);
            EXPECT_EQ((*result)["isError"], true);
            EXPECT_FALSE(result->contains("structuredContent"));
            EXPECT_EQ((*result)["content"][0]["text"], c.text);
        }
        EXPECT_EQ(!host->seen.empty(), c.noted);
        // Rejected calls must not reach the host at all, not even to read the library.
        EXPECT_EQ(host->calls.empty(), !c.noted);
    }
}

TEST(ToolsCall, NotesTheUseEvenWhenTheToolFails) {
    auto host = std::make_shared<testing::FakeHost>();
    host->fail("library", "DATA_DAMAGED", "The data file is damaged. Restore the last backup.");
    McpState state{host, std::make_shared<SessionList>()};
    auto result = tools_call(
        {{"name", "suggest_keywords"}, {"arguments", {{"start", "sl"}, {"country", "us"}}}},
        "Cursor", state);
    ASSERT_TRUE(result);
    EXPECT_EQ((*result)["content"][0]["text"],
              "DATA_DAMAGED: The data file is damaged. Restore the last backup.");
    ASSERT_EQ(host->seen.size(), 1u);
    EXPECT_EQ(host->seen[0],
              (std::pair<std::string, std::string>{"Cursor", "used store suggestions"}));
    // The failed library read ends the run, so no further host operation follows it.
    EXPECT_EQ(host->ops(), (std::vector<std::string>{"library"}));
}

TEST(ToolsCall, StructuredContentOnlyForObjects) {
    // The keys go in as b, a but come out as a, b, because nlohmann::json keeps object keys
    // sorted. That makes the exact text comparison stable.
    auto object = tool_result(json{{"b", 1}, {"a", "x"}});
    EXPECT_EQ(object, (json{{"content", {{{"text", R"({"a":"x","b":1})"}, {"type", "text"}}}},
                            {"isError", false},
                            {"structuredContent", {{"a", "x"}, {"b", 1}}}}));
    auto list = tool_result(json{1, 2});
    EXPECT_EQ(list["content"][0]["text"], "[1,2]");
    EXPECT_FALSE(list.contains("structuredContent"));
    auto failed = tool_result(std::unexpected(std::string("no")));
    EXPECT_EQ(failed, (json{{"content", {{{"text", "no"}, {"type", "text"}}}}, {"isError", true}}));
}

TEST(FrameReaders, ArgumentsAndHelpers) {
    auto lib = testing::sample_library();
    const json& app = lib["products"][0];
    // Blank pieces are dropped and the rest trimmed, but case is kept: "de, ,  FR" gives "de" and
    // "FR".
    EXPECT_EQ(text_list_arg({{"k", "de, ,  FR"}}, "k"), (std::vector<std::string>{"de", "FR"}));
    // In an array, entries that are not strings are skipped rather than failing the whole list.
    EXPECT_EQ(text_list_arg({{"k", json{"us", 7, " ", "gb "}}}, "k"),
              (std::vector<std::string>{"us", "gb"}));
    EXPECT_EQ(text_list_arg({{"k", "a, b,,c "}}, "k"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(text_list_arg({{"k", 3}}, "k").empty());
    EXPECT_EQ(country_arg({{"country", " DE "}}, app), "de");
    // With no country argument the result depends on the app passed in, hence "us" here and "fr"
    // for the second sample product.
    EXPECT_EQ(country_arg(json::object(), app), "us");
    EXPECT_EQ(country_arg(json::object(), lib["products"][1]), "fr");
    EXPECT_EQ(country_arg(json::object(), lib["products"][2]), "us");
    EXPECT_EQ(device_arg({{"device", " android "}}), "android");
    EXPECT_EQ(device_arg({{"device", 3}}), "iphone");
    // Lowercasing has to cover accented letters too, not just ASCII.
    EXPECT_EQ(optional_lower_arg({{"x", " \u00c9T\u00c9 "}}, "x"), "\u00e9t\u00e9");
    EXPECT_EQ(*whole_number(json(-4)), -4);
    // A float is refused even when its value is whole, which matches the 5.0 row in the call
    // cases.
    EXPECT_FALSE(whole_number(json(3.0)));
    // This is the largest unsigned 64-bit value, too big for a signed 64-bit integer.
    EXPECT_FALSE(whole_number(json(18446744073709551615ull)));
    EXPECT_FALSE(whole_number(json("3")));

    auto rival = read_competitor_arg({{"competitor", "12"}}, app);
    ASSERT_TRUE(rival);
    EXPECT_EQ(rival->name, "Sleep Tracker");
    EXPECT_EQ(rival->app["id"], 101);
    auto play_only = read_competitor_arg({{"competitor", 12}}, app);
    ASSERT_TRUE(play_only);
    EXPECT_EQ(play_only->app["id"], 302);
    EXPECT_EQ(read_competitor_arg({{"competitor", 13}}, app).error(),
              "\"Sleep Tracker\" has no competitor with the id 13. Use list_apps.");

    // Each row equals its own index, so the first row of a page shows the offset really used.
    json rows = json::array();
    for (int i = 0; i < 250; ++i)
        rows.push_back(i);
    auto page = [&](json args) { return page_rows(args, rows); };
    EXPECT_EQ(page(json::object())["rows"].size(), 100u);
    EXPECT_EQ(page(json::object())["next_offset"], 100);
    EXPECT_EQ(page({{"offset", 200}})["rows"].size(), 50u);
    // 200 plus the 50 rows left reaches the total of 250, so there is no next page and next_offset
    // is null.
    EXPECT_EQ(page({{"offset", 200}})["next_offset"], nullptr);
    // A limit of 0 is raised to 1, so a page inside the data still moves forward.
    EXPECT_EQ(page({{"limit", 0}})["rows"].size(), 1u);
    EXPECT_EQ(page({{"limit", 9000}})["rows"].size(), 250u);
    // An offset past the end is not an error: the rows are empty and the total is still reported.
    EXPECT_EQ(page({{"offset", 300}}),
              (json{{"next_offset", nullptr}, {"rows", json::array()}, {"total", 250}}));
    EXPECT_EQ(page({{"offset", -5}})["rows"][0], 0);
    // A limit sent as text is ignored and the default of 100 applies.
    EXPECT_EQ(page({{"limit", "10"}})["rows"].size(), 100u);

    EXPECT_EQ(cut_text(json(std::string(1500, 'a')), 1500), json(std::string(1500, 'a')));
    // The ellipsis is added after the 1500 kept characters, so a cut text is one character longer
    // than the limit.
    EXPECT_EQ(cut_text(json(std::string(1501, 'a')), 1500),
              json(std::string(1500, 'a') + "\u2026"));
    EXPECT_EQ(cut_text(json(5), 1), json(5));
    EXPECT_EQ(store_or_error("play").value(), "play");
    // For an object the store is read from the key, so a null value does not matter.
    EXPECT_EQ(store_or_error(json{{"ios", nullptr}}).value(), "ios");
    // "android" is accepted as a device above but is not a store name.
    EXPECT_EQ(store_or_error("android").error(), "store is ios or play");
}

}  // namespace
}  // namespace velmora::mcp
