// The keyword research tools: research_keyword, suggest_keywords, compare_countries,
// popular_searches and keyword_starters.
#include "families.hpp"
#include "shapers.hpp"
#include "velmora/mcp/tools/text_rules.hpp"

namespace velmora::mcp {

namespace {

using nlohmann::json;

// Used by the two tools where the country is optional, so both send it in the same lowercase form.
// The tools that require a country lowercase it on their own path.
json lower_country(const json& args) {
    return optional_text_value(optional_lower_arg(args, "country"));
}

// The keyword is read before the engine is called, so a missing one ends the tool with an error
// and no request is made.
ToolAnswer research_keyword(ToolContext& c) {
    auto keyword = TRY(required_text_arg(c.args, "keyword"));
    auto answer = TRY(c.call(
        "research",
        {{"country", lower_country(c.args)}, {"platform", device_arg(c.args)}, {"text", keyword}}));
    const auto& detail = member(answer, "detail");
    return json{{"country", member(detail, "country")},
                {"difficulty", member(member(detail, "difficulty"), "value")},
                {"keyword", member(detail, "text")},
                {"popularity", known_popularity(member(detail, "popularity"))},
                {"results", member(detail, "total")},
                {"suggestions", member(answer, "suggestions")},
                {"top_apps", top_apps(member(detail, "top"), 25)}};
}

ToolAnswer suggest_keywords(ToolContext& c) {
    auto start = TRY(required_text_arg(c.args, "start"));
    auto answer = TRY(c.call("hints", {{"country", lower_country(c.args)}, {"text", start}}));
    return json{{"suggestions", answer}};
}

ToolAnswer compare_countries(ToolContext& c) {
    // The list is not checked for being empty, unlike the keyword, which must be there; an empty
    // one goes to the engine as it is.
    auto countries = first_texts_lowercased(text_list_arg(c.args, "countries"), 12);
    auto keyword = TRY(required_text_arg(c.args, "keyword"));
    auto answer = TRY(
        c.call("compare",
               {{"countries", countries}, {"platform", device_arg(c.args)}, {"text", keyword}}));
    json rows = json::array();
    // Rows keep the order of the engine's answer. The country and the waiting flag sit on the
    // entry itself, the measurements one level down in its detail. Each row carries at most 10
    // apps, against 25 for a single keyword, since the list is repeated for each country.
    for (const auto& entry : as_list(answer)) {
        const auto& detail = member(entry, "detail");
        rows.push_back({{"country", member(entry, "country")},
                        {"difficulty", member(member(detail, "difficulty"), "value")},
                        {"in_the_queue", member(entry, "waiting")},
                        {"popularity", known_popularity(member(detail, "popularity"))},
                        {"results", member(detail, "total")},
                        {"top_apps", top_apps(member(detail, "top"), 10)}});
    }
    return json{{"countries", rows}};
}

ToolAnswer popular_searches(ToolContext& c) {
    auto country = lowercased(TRY(required_text_arg(c.args, "country")));
    std::uint64_t limit = unsigned_whole_number(member(c.args, "limit")).value_or(100);
    // A limit that is absent or not readable as an unsigned whole number has already become 100.
    // Here 0 is raised to 1 and 900 is lowered to 500, so the engine gets a value from 1 to 500.
    limit = limit == 0 ? 1 : std::min<std::uint64_t>(limit, 500);
    auto answer = TRY(c.call("popular", {{"country", country},
                                         {"like", optional_text_arg(c.args, "like").value_or("")},
                                         {"limit", limit}}));
    // A null week is taken to mean that the country has no list, and becomes an error the caller
    // can read. Otherwise the answer is passed on unshaped, so its field names are the engine's
    // own.
    if (member(answer, "week").is_null()) {
        return std::unexpected(std::string(
            "Velmora has no Apple Ads list for this country, so there is no popularity to show."));
    }
    return answer;
}

// The app is looked up in the library first: its id goes into the request, and its name comes from
// the library entry, not from the engine's answer.
ToolAnswer keyword_starters(ToolContext& c) {
    auto app = TRY(read_app_arg(c.args, c.library));
    auto answer = TRY(c.call("starters", {{"product", member(app, "id")}}));
    return json{{"app", member(app, "name")}, {"starters", answer}};
}

constexpr ToolEntry kTools[] = {{"research_keyword", research_keyword},
                                {"suggest_keywords", suggest_keywords},
                                {"compare_countries", compare_countries},
                                {"popular_searches", popular_searches},
                                {"keyword_starters", keyword_starters}};

}  // namespace

// The span points at a constant array with static storage, so it stays valid for the whole run and
// nothing is copied.
std::span<const ToolEntry> research_tools() {
    return kTools;
}

}  // namespace velmora::mcp
