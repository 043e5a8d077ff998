// The keyword rank tools: list_keywords, keyword_history, keyword_countries and keyword_on_day,
// all on the app's keyword table in one country and device.
#include <fmt/format.h>

#include <memory>

#include "answer_text.hpp"
#include "families.hpp"
#include "shapers.hpp"
#include "velmora/mcp/rpc/json_text.hpp"
#include "velmora/mcp/tools/text_rules.hpp"

namespace velmora::mcp {

namespace {

using nlohmann::json;

// The app's keyword table, read once from its text: only the rows a tool takes become values.
struct KeywordTable {
    // The app's entry as read_app_arg found it in the library. The tools take its id for the
    // product field of later calls, and keyword_history also reads its ios page and rivals.
    json app;
    // Worked out from the arguments and the app. The table was asked for in this country, so its
    // ranks hold for this country alone.
    std::string country;
    // On the heap, so that the table's parts (which point into the parser) stay valid as the
    // table moves.
    std::unique_ptr<simdjson::dom::parser> parser;
    // A view into the document held by the parser, not a value of its own. It can be read while
    // that parser lives and parses nothing else, so don't reuse the parser for a second text.
    simdjson::dom::element answer;
};

// Common first step of the four tools. An unknown app or a failed call leaves through TRY with its
// error text, so a table that is returned has been parsed. The reply text can go away afterwards,
// because simdjson's DOM keeps its own copy of the strings.
core::Result<KeywordTable, std::string> keyword_table(ToolContext& c) {
    KeywordTable t;
    t.app = TRY(read_app_arg(c.args, c.library));
    // Has to come after the app is read, since country_arg also looks at the app.
    t.country = country_arg(c.args, t.app);
    const auto text = TRY(c.call_text("keywords", {{"country", t.country},
                                                   {"platform", device_arg(c.args)},
                                                   {"product", member(t.app, "id")}}));
    t.parser = std::make_unique<simdjson::dom::parser>();
    // The text is parsed by length and needs no padding from the caller: simdjson copies it into a
    // padded buffer where it must.
    if (t.parser->parse(text.data(), text.size()).get(t.answer) != simdjson::SUCCESS) {
        return std::unexpected(std::string("INTERNAL: the keyword table could not be read"));
    }
    return t;
}

// The tracked row of the `keyword` argument: the rows whose text is it in any case become values
// and `tracked_rows` picks from them.
ToolAnswer tracked_row(ToolContext& c, const KeywordTable& t) {
    // The keyword is kept as typed for tracked_rows, while the lowercase copy serves the
    // comparison here.
    auto keyword = TRY(required_text_arg(c.args, "keyword"));
    const std::string wanted = lowercased(keyword);
    json rows = json::array();
    // The loop doesn't stop at the first match: rows that differ in case alone are all collected,
    // and the choice between them is left to tracked_rows.
    for (simdjson::dom::element row : list_part(t.answer, "rows")) {
        std::string_view text;
        // A row with no text, or with a text that isn't a string, is passed over without an error.
        if (const auto found = part_member(row, "text");
            found && found->get(text) == simdjson::SUCCESS && lowercased(text) == wanted) {
            rows.push_back(json_value(row));
        }
    }
    // One keyword goes in, so the first picked row is the answer. With no match the rows list is
    // empty, and reading picked[0] relies on tracked_rows returning an error in that case.
    auto picked = TRY(tracked_rows(json{{"rows", std::move(rows)}}, {keyword}));
    return picked[0];
}

// Compares byte by byte, so texts of different byte length are never equal. In the default C
// locale just A to Z are folded: Games equals games, but É and é differ.
bool same_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        // std::tolower is undefined for negative values other than EOF, and the bytes of a
        // non-ASCII letter can be negative as plain char.
        auto x = static_cast<unsigned char>(a[i]);
        auto y = static_cast<unsigned char>(b[i]);
        if (std::tolower(x) != std::tolower(y)) {
            return false;
        }
    }
    return true;
}

// The keyword table of many rows is read once from its text: only the page's rows (and every
// row's tags, for the filter) become values.
ToolAnswer list_keywords(ToolContext& c) {
    const auto t = TRY(keyword_table(c));
    const simdjson::dom::element table = t.answer;
    // Turned into a value once, before the loop, because every tag of every row is looked up in
    // it.
    const json tags = member_value(table, "tags");
    const auto apps = part_member(table, "apps");
    std::optional<std::string> tag_filter;
    // A tag that is missing, not a string or blank after trimming leaves the filter unset, and
    // then all rows are kept.
    if (const auto& tag = member(c.args, "tag"); tag.is_string()) {
        auto trimmed_tag = trimmed(tag.get<std::string>());
        if (!trimmed_tag.empty()) {
            tag_filter = trimmed_tag;
        }
    }
    const PageWindow window = page_window(c.args);
    json page = json::array();
    std::uint64_t total = 0;
    const auto rows = list_part(table, "rows");
    for (simdjson::dom::element row : rows) {
        json names = json::array();
        bool keep = !tag_filter;
        for (simdjson::dom::element tag_id : list_part(row, "tags")) {
            const json id = json_value(tag_id);
            json name;
            // The first tag with an equal id gives the name. If none has it, name stays null and
            // is still added, so names has one entry for each tag id of the row.
            for (const auto& tag : as_list(tags)) {
                if (member(tag, "id") == id) {
                    name = member(tag, "name");
                    break;
                }
            }
            // No break after a match: the remaining tags still have to be resolved, as the answer
            // shows all of a kept row's tags.
            if (tag_filter && name.is_string() &&
                same_ascii_case(name.get_ref<const std::string&>(), *tag_filter)) {
                keep = true;
            }
            names.push_back(std::move(name));
        }
        if (!keep) {
            continue;
        }
        // total counts the rows that pass the filter, on the page or not, and its value before the
        // increment is the row's zero-based place. If rows 1 and 3 of three pass, they get places
        // 0 and 1 and total ends at 2. This is why the loop runs on after the page is full.
        if (!window.holds(total++)) {
            continue;
        }
        json first_apps = json::array();
        for (simdjson::dom::element id : list_part(row, "top")) {
            if (first_apps.size() == 5) {
                break;
            }
            // JSON object keys are text, so the id is written out as text to look it up. An app
            // that isn't found adds null and still takes one of the five places, which keeps the
            // order of top.
            const auto entry = apps ? part_member(*apps, compact(json_value(id))) : std::nullopt;
            first_apps.push_back(entry ? member_value(*entry, "name") : json());
        }
        // The table holds difficulty as an object, and its value field is what gets shown; a row
        // without it shows null.
        const auto difficulty = part_member(row, "difficulty");
        page.push_back({{"added_by", member_value(row, "addedBy")},
                        {"change", member_value(row, "change")},
                        {"difficulty", difficulty ? member_value(*difficulty, "value") : json()},
                        {"first_apps", first_apps},
                        {"keyword", member_value(row, "text")},
                        {"means", member_value(row, "translation")},
                        {"note", member_value(row, "note")},
                        {"popularity", known_popularity(member_value(row, "popularity"))},
                        {"rank", rank_text(member_value(row, "rank"))},
                        {"results", member_value(row, "total")},
                        {"tags", names}});
    }
    json out = page_of(window, total, std::move(page));
    out["country"] = t.country;
    return out;
}

// A zero stands for a day on which the app was not found in the results, so it becomes words and
// can't be read as a very good rank. A rank of 7 stays 7, and a point that isn't a whole number is
// passed on unchanged.
json day_rank(const json& point) {
    if (whole_number(point) == 0) {
        return "not in the results";
    }
    return point;
}

ToolAnswer keyword_history(ToolContext& c) {
    auto t = TRY(keyword_table(c));
    auto row = TRY(tracked_row(c, t));
    json apps = json::array();
    // The app itself goes first, if it has an App Store page. With it there is room for five
    // rivals, without it for six.
    if (const auto& ios = member(t.app, "ios"); ios.is_object()) {
        apps.push_back(member(ios, "id"));
    }
    for (const auto& rival : list_member(t.app, "rivals")) {
        if (apps.size() == 6) {
            break;
        }
        // Rivals without an App Store page are skipped and use up none of the six places.
        if (const auto& ios = member(rival, "ios"); ios.is_object()) {
            apps.push_back(member(ios, "id"));
        }
    }
    std::int64_t days = clamped_days(c.args, 90, 2, 365);
    auto history = TRY(c.call("keyword.history", {{"apps", apps},
                                                  {"days", days},
                                                  {"product", member(t.app, "id")},
                                                  {"query", member(row, "queryId")}}));
    json ranks = json::array();
    for (const auto& s : list_member(history, "series")) {
        json points = json::array();
        for (const auto& p : list_member(s, "points")) {
            points.push_back(day_rank(p));
        }
        ranks.push_back({{"app", member(member(s, "app"), "name")}, {"days", points}});
    }
    json events = json::array();
    for (const auto& m : list_member(history, "markers")) {
        events.push_back(
            {{"day", member(m, "day")}, {"kind", member(m, "kind")}, {"text", member(m, "text")}});
    }
    return json{{"best", member(history, "best")},
                {"country", country_arg(c.args, t.app)},
                {"events", events},
                {"first_check", member(history, "firstDay")},
                {"from", member(history, "from")},
                {"keyword", member(row, "text")},
                {"ranks", ranks},
                {"to", member(history, "to")}};
}

// Goes from the table's row to its queryId, then asks for that query's detail. The answer's own
// country, keyword and result count come from the detail, not from the row.
ToolAnswer keyword_countries(ToolContext& c) {
    auto t = TRY(keyword_table(c));
    auto row = TRY(tracked_row(c, t));
    auto detail = TRY(c.call(
        "keyword.detail", {{"product", member(t.app, "id")}, {"query", member(row, "queryId")}}));
    json countries = json::array();
    for (const auto& e : list_member(detail, "countries")) {
        countries.push_back({{"country", member(e, "country")},
                             {"difficulty", member(e, "difficulty")},
                             {"popularity", known_popularity(member(e, "popularity"))},
                             {"rank", rank_text(member(e, "rank"))}});
    }
    return json{{"checked", member(detail, "checkedAt")},
                {"countries", countries},
                {"country", member(detail, "country")},
                {"keyword", member(detail, "text")},
                {"results", member(detail, "total")},
                {"top_apps", top_apps(member(detail, "top"), 25)}};
}

// The keyword is resolved before the day is read, so an unknown keyword is reported ahead of a
// missing day.
ToolAnswer keyword_on_day(ToolContext& c) {
    auto t = TRY(keyword_table(c));
    auto row = TRY(tracked_row(c, t));
    auto day = TRY(required_text_arg(c.args, "day"));
    auto answer = TRY(c.call("keyword.day", {{"day", day}, {"query", member(row, "queryId")}}));
    const auto& list = list_member(answer, "apps");
    // A day without apps is an error that points to keyword_history, so that it isn't taken for a
    // search with no results.
    if (list.empty()) {
        return std::unexpected(fmt::format(
            "Velmora has no answer for {} on {}. Use keyword_history to see the checked days.",
            compact(member(row, "text")), day));
    }
    json apps = json::array();
    // Ranks are made from the position in the list, the first app getting 1, so they are right as
    // long as the reply keeps the order of the results.
    std::int64_t rank = 0;
    for (const auto& a : list) {
        apps.push_back(
            {{"developer", member(a, "developer")}, {"name", member(a, "name")}, {"rank", ++rank}});
    }
    return json{{"apps", apps},
                {"day", member(answer, "day")},
                {"keyword", member(row, "text")},
                {"results", member(answer, "total")}};
}

constexpr ToolEntry kTools[] = {{"list_keywords", list_keywords},
                                {"keyword_history", keyword_history},
                                {"keyword_countries", keyword_countries},
                                {"keyword_on_day", keyword_on_day}};

}  // namespace

// The span points at a constant array that lives as long as the program, so it can be kept after
// this returns.
std::span<const ToolEntry> keyword_rank_tools() {
    return kTools;
}

}  // namespace velmora::mcp
