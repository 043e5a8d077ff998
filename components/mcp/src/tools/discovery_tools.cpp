// The keyword discovery tools: ranked_keywords and competitor_keywords.
#include "families.hpp"
#include "shapers.hpp"

namespace velmora::mcp {

namespace {

using nlohmann::json;

// Tells apart the two ways of having no rank. Null, or anything else that is not a whole number,
// gives "not checked", 0 gives "not in the results", and 7 stays the number 7. The result is
// therefore either text or a number, and a reader has to allow for both.
json place_label(const json& place) {
    auto n = whole_number(place);
    if (!n) {
        return "not checked";
    }
    if (*n == 0) {
        return "not in the results";
    }
    return *n;
}

ToolAnswer ranked_keywords(ToolContext& c) {
    auto app = TRY(read_app_arg(c.args, c.library));
    auto answer = TRY(c.call(
        "discover", {{"country", country_arg(c.args, app)}, {"product", member(app, "id")}}));
    // The names are matched to each row's `places` by index. An app without a name still adds an
    // empty string, because skipping it would shift all later places onto the wrong app.
    std::vector<std::string> names;
    for (const auto& a : list_member(answer, "apps")) {
        names.push_back(text_member(a, "name"));
    }
    auto why = optional_text_arg(c.args, "why");
    json rows = json::array();
    for (const auto& row : list_member(answer, "rows")) {
        // The filter compares whole strings with case, and a row without a `why` list does not
        // pass it. It runs before paging, so `total` and `next_offset` count only the rows that
        // match.
        if (why) {
            const auto& reasons = list_member(row, "why");
            if (std::find(reasons.begin(), reasons.end(), json(*why)) == reasons.end()) {
                continue;
            }
        }
        json ranks = json::object();
        const auto& places = list_member(row, "places");
        // Stops at the shorter of the two lists, so a row with fewer places than apps leaves the
        // last apps out of `ranks` instead of reading past the end.
        for (std::size_t i = 0; i < names.size() && i < places.size(); ++i) {
            ranks[names[i]] = place_label(places[i]);
        }
        rows.push_back({{"difficulty", member(row, "difficulty")},
                        {"keyword", member(row, "text")},
                        {"popularity", known_popularity(member(row, "popularity"))},
                        {"ranks", ranks},
                        {"why", member(row, "why")}});
    }
    json page = page_rows(c.args, rows);
    page["still_reading"] = member(answer, "reading");
    return page;
}

// The member name of the competitor's place: its name, unless that would take the place of one
// of the row's own members.
std::string competitor_key(const std::string& name) {
    // This list has to stay in step with the members that competitor_keywords writes into its
    // rows. An app called "difficulty" gets the key "competitor", and so does one with an empty
    // name. The comparison minds case, so "Difficulty" is kept.
    for (const char* fixed :
         {"yours", "keyword", "country", "tracked", "popularity", "difficulty", ""}) {
        if (name == fixed) {
            return "competitor";
        }
    }
    return name;
}

ToolAnswer competitor_keywords(ToolContext& c) {
    auto app = TRY(read_app_arg(c.args, c.library));
    auto target = TRY(read_competitor_arg(c.args, app));
    // The comparison needs the app's own App Store id, so an app that is only on Google Play is
    // turned away before the host is asked.
    const auto& mine = member(member(app, "ios"), "id");
    if (mine.is_null()) {
        return std::unexpected(
            std::string("This app is not in the App Store yet, so there are no ranks to compare."));
    }
    auto answer = TRY(c.call("shared", {{"country", country_arg(c.args, app)},
                                        {"mine", mine},
                                        {"product", member(app, "id")},
                                        {"theirs", member(target.app, "id")}}));
    std::string key = competitor_key(target.name);
    json rows = json::array();
    for (const auto& row : as_list(answer)) {
        json out{{"country", member(row, "country")},
                 {"difficulty", member(row, "difficulty")},
                 {"keyword", member(row, "text")},
                 {"popularity", known_popularity(member(row, "popularity"))},
                 {"tracked", member(row, "tracked")},
                 {"yours", place_label(member(row, "mine"))}};
        // Set after the fixed members because its key is known only at run time. Without
        // competitor_key, a name equal to a fixed member would overwrite that member here.
        out[key] = place_label(member(row, "theirs"));
        rows.push_back(std::move(out));
    }
    return page_rows(c.args, rows);
}

constexpr ToolEntry kTools[] = {{"ranked_keywords", ranked_keywords},
                                {"competitor_keywords", competitor_keywords}};

}  // namespace

std::span<const ToolEntry> discovery_tools() {
    return kTools;
}

}  // namespace velmora::mcp
