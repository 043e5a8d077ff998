/*
 * Checks the tool catalogue a client is shown: the table itself, the listing filtered by
 * permission switches, and the JSON item built for one tool. Names, groups and arguments in the
 * table feed the other two, so a change there can show up in all three tests. No tool is called
 * here and no host is needed.
 */
#include "velmora/mcp/tools/catalogue.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

namespace velmora::mcp {
namespace {

using nlohmann::json;

// These counts move together when a tool is added: groups of 29, 16 and 4 make 49, and 154
// arguments less 83 optional ones leave 71 required.
TEST(Catalogue, TableHoldsFortyNineToolsAndTheirArguments) {
    auto table = tool_table();
    ASSERT_EQ(table.size(), 49u);
    std::size_t args = 0, optional = 0;
    std::map<PermissionGroup, int> groups;
    std::set<std::string_view> names;
    for (const auto& tool : table) {
        names.insert(tool.name);
        ++groups[tool.group];
        for (const auto& arg : tool.arguments) {
            ++args;
            // A trailing '?' on the name in the table marks the argument as optional.
            optional += arg.name.ends_with('?') ? 1 : 0;
        }
    }
    // The set drops duplicates, so a size of 49 also shows that no two tools share a name.
    EXPECT_EQ(names.size(), 49u);
    EXPECT_EQ(args, 154u);
    EXPECT_EQ(optional, 83u);
    EXPECT_EQ(groups[PermissionGroup::read], 29);
    EXPECT_EQ(groups[PermissionGroup::change], 16);
    EXPECT_EQ(groups[PermissionGroup::remove], 4);
    EXPECT_EQ(table[0].name, "list_apps");
    EXPECT_EQ(table[48].name, "remove_keywords");
}

TEST(Catalogue, ListingFollowsTheThreeSwitches) {
    // Eight masks cover each combination of the three switches; 5, for instance, turns on read and
    // remove but not change.
    for (int mask = 0; mask < 8; ++mask) {
        engine::Settings s;
        s.ai_read = mask & 1;
        s.ai_write = mask & 2;
        s.ai_remove = mask & 4;
        auto listed = list_tools(s);
        std::vector<std::string> expected;
        for (const auto& tool : tool_table()) {
            // Needs the group enumerators to be 0, 1 and 2 for read, change and remove, matching
            // the bits set above. Mask 5 then expects 29 + 4 = 33 tools, in table order.
            if (mask & (1 << static_cast<int>(tool.group)))
                expected.emplace_back(tool.name);
        }
        std::vector<std::string> got;
        for (const auto& item : listed)
            got.push_back(item["name"]);
        EXPECT_EQ(got, expected) << mask;
    }
    auto defaults = list_tools(engine::Settings{});
    // Removing is off by default, which leaves 49 - 4 = 45.
    EXPECT_EQ(defaults.size(), 45u);
    for (const auto& item : defaults) {
        EXPECT_FALSE(item["name"].get<std::string>().starts_with("remove_"));
    }
}

TEST(Catalogue, ItemsCarrySchemasAndHints) {
    // The name must be in the table: find_tool gives null for an unknown one, and the result is
    // dereferenced here.
    auto item = [](std::string_view name) { return tool_item(*find_tool(name)); };
    auto suggest = item("suggest_keywords");
    // The braces build a JSON array, so the order of the required names is compared too.
    EXPECT_EQ(suggest["inputSchema"]["required"], (json{"start", "country"}));
    EXPECT_EQ(suggest["inputSchema"]["additionalProperties"], false);
    EXPECT_EQ(suggest["inputSchema"]["properties"]["start"]["type"], "string");
    EXPECT_EQ(suggest["annotations"], (json{{"destructiveHint", false},
                                            {"idempotentHint", true},
                                            {"openWorldHint", true},
                                            {"readOnlyHint", true},
                                            {"title", "Store suggestions"}}));
    auto list_apps = item("list_apps");
    EXPECT_EQ(list_apps["inputSchema"]["properties"], json::object());
    // With nothing required the key is still present, as an empty array.
    EXPECT_EQ(list_apps["inputSchema"]["required"], json::array());
    EXPECT_EQ(list_apps["annotations"]["openWorldHint"], false);
    EXPECT_EQ(item("get_overview")["inputSchema"]["required"], json::array());
    EXPECT_EQ(item("refresh_rankings")["inputSchema"]["required"], (json{"app"}));
    EXPECT_EQ(item("add_app")["inputSchema"]["required"], (json{"found"}));
    EXPECT_EQ(item("translate_keywords")["inputSchema"]["properties"]["translations"],
              (json{{"type", "object"},
                    {"additionalProperties", {{"type", "string"}}},
                    {"description", "keyword \u2192 English meaning"}}));
    EXPECT_EQ(item("review_topics")["inputSchema"]["properties"]["store"]["enum"],
              (json{"ios", "play", "both"}));
    EXPECT_EQ(item("app_reviews")["inputSchema"]["properties"]["stars"]["items"]["type"],
              "integer");
    auto change = item("add_keywords")["annotations"];
    EXPECT_FALSE(change["readOnlyHint"]);
    EXPECT_FALSE(change["idempotentHint"]);
    EXPECT_FALSE(change["destructiveHint"]);
    EXPECT_TRUE(item("remove_keywords")["annotations"]["destructiveHint"]);
    for (const auto& tool : tool_table()) {
        auto listed = tool_item(tool);
        // The '?' is notation of the table only; a client must see the bare argument name.
        for (const auto& [key, _] : listed["inputSchema"]["properties"].items()) {
            EXPECT_FALSE(key.ends_with('?')) << tool.name;
        }
    }
    // Lookup is by exact name, including case.
    EXPECT_EQ(find_tool("List_apps"), nullptr);
    EXPECT_EQ(group_title(PermissionGroup::remove), "Remove");
}

}  // namespace
}  // namespace velmora::mcp
