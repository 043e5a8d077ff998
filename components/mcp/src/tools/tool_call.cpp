#include "velmora/mcp/tools/tool_call.hpp"

#include <fmt/format.h>

#include "families.hpp"
#include "velmora/mcp/rpc/json_text.hpp"
#include "velmora/mcp/tools/catalogue.hpp"
#include "velmora/mcp/tools/text_rules.hpp"

namespace velmora::mcp {

namespace {

ToolFn find_run(std::string_view name) {
    for (auto family :
         {library_tools(), keyword_rank_tools(), keyword_change_tools(), research_tools(),
          discovery_tools(), page_tools(), chart_tools(), review_tools(), store_text_tools(),
          library_change_tools(), app_setting_tools()}) {
        for (const auto& entry : family) {
            if (entry.name == name) {
                return entry.run;
            }
        }
    }
    return nullptr;
}

}  // namespace

nlohmann::json tool_result(const ToolAnswer& answer) {
    if (!answer) {
        return nlohmann::json{
            {"content", nlohmann::json::array({{{"text", answer.error()}, {"type", "text"}}})},
            {"isError", true}};
    }
    nlohmann::json out{
        {"content", nlohmann::json::array({{{"text", compact(*answer)}, {"type", "text"}}})},
        {"isError", false}};
    // Structured content must be an object for the clients that check it. The text above is its
    // compact form, which the server writes in its place (compact_answer).
    if (answer->is_object()) {
        out["structuredContent"] = *answer;
    }
    return out;
}

core::Result<nlohmann::json, std::string> tools_call(const nlohmann::json& params,
                                                     const std::string& client,
                                                     const McpState& state) {
    std::string name;
    if (params.is_object()) {
        if (auto n = params.find("name"); n != params.end() && n->is_string()) {
            name = n->get<std::string>();
        }
    }
    const ToolSpec* tool = find_tool(name);
    if (!tool) {
        return std::unexpected(fmt::format("There is no tool called {}.", name));
    }
    nlohmann::json args = nlohmann::json::object();
    if (params.is_object()) {
        if (auto a = params.find("arguments"); a != params.end() && a->is_object()) {
            args = *a;
        }
    }
    if (!state.host) {
        return tool_result(std::unexpected(std::string("No such tool.")));
    }
    ToolHost& host = *state.host;
    if (!group_allowed(host.settings(), tool->group)) {
        return tool_result(std::unexpected(fmt::format(
            "The user has not allowed this. They can turn it on in Velmora, Settings, AI "
            "connection: \u201c{}\u201d.",
            group_title(tool->group))));
    }
    for (const auto& key : required_arguments(*tool)) {
        auto it = args.find(key);
        if (it == args.end() || it->is_null()) {
            return tool_result(std::unexpected(fmt::format("`{}` is missing.", key)));
        }
    }
    host.note_ai_seen(client, "used " + lowercased(tool->title));
    return tool_result(call_tool(client, tool->name, args, host));
}

ToolAnswer call_tool(const std::string& client, std::string_view tool, const nlohmann::json& args,
                     ToolHost& host) {
    ToolContext context{host, client, args, nlohmann::json()};
    context.library = TRY(context.call("library", nullptr));
    ToolFn run = find_run(tool);
    if (!run) {
        return std::unexpected(std::string("No such tool."));
    }
    return run(context);
}

}  // namespace velmora::mcp
