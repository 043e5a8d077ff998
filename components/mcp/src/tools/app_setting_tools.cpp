// The app setting tools: add_countries, remove_country, rename_app and pause_app.
#include <fmt/format.h>

#include "families.hpp"
#include "velmora/mcp/tools/text_rules.hpp"

namespace velmora::mcp {

namespace {

using nlohmann::json;

// The codes go to the engine in a single call, and the notice and the answer repeat that same
// list.
ToolAnswer add_countries(ToolContext& c) {
    auto app = TRY(read_app_arg(c.args, c.library));
    auto codes = country_codes(text_list_arg(c.args, "countries"));
    // Stops before the engine is called when no code came out of the argument.
    if (codes.empty()) {
        return std::unexpected(std::string("Give at least one two letter country code."));
    }
    TRY(c.call("product.countries", {{"add", codes}, {"id", member(app, "id")}}));
    c.notice(fmt::format("added {} to {}", join_comma(codes), text_member(app, "name")),
             std::nullopt);
    return json{{"added", codes},
                {"note",
                 "Pages and charts are read there from now on. Use add_keywords with these "
                 "countries to track keywords there."}};
}

ToolAnswer remove_country(ToolContext& c) {
    auto app = TRY(read_app_arg(c.args, c.library));
    auto code = lowercased(TRY(required_text_arg(c.args, "country")));
    // Counted before the engine is asked: an app with only `us` is refused with nothing changed,
    // one with `us` and `de` goes on.
    if (list_member(app, "countries").size() < 2) {
        return std::unexpected(std::string("An app keeps at least one country."));
    }
    auto answer =
        TRY(c.call("product.removeCountry", {{"country", code}, {"id", member(app, "id")}}));
    // The `undo` number from the engine's answer goes with this notice; the other three tools here
    // pass `nullopt`.
    c.notice(fmt::format("stopped checking {} for {}", code, text_member(app, "name")),
             whole_number(member(answer, "undo")));
    return json{{"note", "The user can take this back in Velmora."}, {"removed", code}};
}

ToolAnswer rename_app(ToolContext& c) {
    auto app = TRY(read_app_arg(c.args, c.library));
    auto name = first_chars(TRY(required_text_arg(c.args, "name")), 60);
    // Starts as null and stays null when there is neither an `about` argument nor a tagline that
    // is a string. A given `about` wins over the present tagline.
    json tagline;
    if (auto about = optional_text_arg(c.args, "about")) {
        tagline = first_chars(*about, 120);
    } else if (member(app, "tagline").is_string()) {
        tagline = member(app, "tagline");
    }
    // Name, note and tagline travel together. The note is the one just read from the app, and so
    // is the tagline when `about` is left out, so a plain rename sends both back as they were.
    TRY(c.call("product.rename", {{"id", member(app, "id")},
                                  {"name", name},
                                  {"note", member(app, "note")},
                                  {"tagline", tagline}}));
    c.notice(fmt::format("renamed {} to {}", text_member(app, "name"), name), std::nullopt);
    return json{{"saved", true}};
}

ToolAnswer pause_app(ToolContext& c) {
    auto app = TRY(read_app_arg(c.args, c.library));
    const auto& paused = member(c.args, "paused");
    // Checked first because `get<bool>` throws on any other type. The text "true", the number 1
    // and a null are refused here.
    if (!paused.is_boolean()) {
        return std::unexpected(std::string("`paused` is true or false."));
    }
    bool on = paused.get<bool>();
    TRY(c.call("product.pause", {{"id", member(app, "id")}, {"on", on}}));
    c.notice(fmt::format("{} {}", on ? "paused" : "resumed", text_member(app, "name")),
             std::nullopt);
    return json{{"paused", on}};
}

constexpr ToolEntry kTools[] = {{"add_countries", add_countries},
                                {"remove_country", remove_country},
                                {"rename_app", rename_app},
                                {"pause_app", pause_app}};

}  // namespace

// The span looks into a constant table that lives as long as the program, so callers may keep it.
std::span<const ToolEntry> app_setting_tools() {
    return kTools;
}

}  // namespace velmora::mcp
