// The library and overview tools: list_apps, get_overview, rank_spread, app_timeline and
// check_status. They only read and reshape.
#include "answer_text.hpp"
#include "families.hpp"

namespace velmora::mcp {

namespace {

using nlohmann::json;

// Anything that isn't an object, such as the null of an app without a page in this store, becomes
// null. The reader then sees one null and not a summary full of nulls. store_id is filled from the
// app's key, not from its id.
json store_app_summary(const json& app) {
    if (!app.is_object()) {
        return nullptr;
    }
    return json{{"category", member(app, "category")},
                {"developer", member(app, "developer")},
                {"name", member(app, "name")},
                {"store_id", member(app, "key")}};
}

// Copies at most n entries in their order. A shorter list is copied whole, and n of 0 gives an
// empty list, as the size is checked before each copy.
json first(const json& list, std::size_t n) {
    json out = json::array();
    for (const auto& e : list) {
        if (out.size() == n) {
            break;
        }
        out.push_back(e);
    }
    return out;
}

// Answers from the library in the context without a call. The ids it gives for apps and
// competitors are the ones other tools look up, which is why their error texts send the reader
// here.
ToolAnswer list_apps(ToolContext& c) {
    json apps = json::array();
    for (const auto& p : list_member(c.library, "products")) {
        // Two kinds are told apart, idea and unreleased. Any other text, an empty one too, is
        // shown as a plain app.
        std::string kind = text_member(p, "kind");
        json competitors = json::array();
        for (const auto& r : list_member(p, "rivals")) {
            competitors.push_back({{"app_store", store_app_summary(member(r, "ios"))},
                                   {"id", member(r, "id")},
                                   {"name", member(r, "name")}});
        }
        apps.push_back({{"about", member(p, "tagline")},
                        {"app_store", store_app_summary(member(p, "ios"))},
                        {"competitors", competitors},
                        {"countries", member(p, "countries")},
                        {"google_play", store_app_summary(member(p, "play"))},
                        {"id", member(p, "id")},
                        {"keywords", member(p, "keywords")},
                        {"kind", kind == "idea"         ? "idea"
                                 : kind == "unreleased" ? "not released yet"
                                                        : "app"},
                        {"name", member(p, "name")},
                        {"paused", member(p, "paused")}});
    }
    return json{{"apps", apps}};
}

// The overview of many moves is read once from its text: only the first 50 of each list become
// values.
ToolAnswer get_overview(ToolContext& c) {
    std::int64_t days = clamped_days(c.args, 7, 1, 365);
    // The app argument is passed on as it came, without the library lookup that read_app_arg does
    // in other tools.
    const auto text =
        TRY(c.call_text("overview", {{"days", days}, {"product", member(c.args, "app")}}));
    // overview and every element taken from it point into this parser, so it has to outlive them
    // all. The answer is built from values, and nothing in it refers to the parser after the
    // return.
    simdjson::dom::parser parser;
    simdjson::dom::element overview;
    if (parser.parse(text.data(), text.size()).get(overview) != simdjson::SUCCESS) {
        return std::unexpected(std::string("INTERNAL: the overview could not be read"));
    }
    // The first 50 entries of one of the overview's lists, each made by `entry`.
    auto first_50 = [&](std::string_view key, auto&& entry) {
        json out = json::array();
        for (simdjson::dom::element e : list_part(overview, key)) {
            if (out.size() == 50) {
                break;
            }
            out.push_back(entry(e));
        }
        return out;
    };
    // Five of the lists have entries of the same form, so one function serves them all. Entries
    // carry just a product id, and the app's name is looked up in the library. It captures by
    // reference and must be used inside this call.
    auto moves = [&](std::string_view key) {
        return first_50(key, [&](simdjson::dom::element m) {
            return json{{"app", product_name_by_id(c.library, member_value(m, "productId"))},
                        {"before", member_value(m, "before")},
                        {"country", member_value(m, "country")},
                        {"keyword", member_value(m, "text")},
                        {"now", member_value(m, "now")}};
        });
    };
    // An entry without an app is kept, with null for the name, so its day and text aren't lost.
    json competitors = first_50("rivals", [](simdjson::dom::element r) {
        const auto app = part_member(r, "app");
        return json{{"app", app ? member_value(*app, "name") : json()},
                    {"day", member_value(r, "day")},
                    {"what", member_value(r, "text")}};
    });
    // Some lists are renamed for the reader: entered becomes entered_top_10, leftTop becomes
    // left_top_10 and gone becomes left_the_results. The days value is the one after clamping,
    // which can differ from what was asked.
    return json{{"competitors", competitors},
                {"days", days},
                {"down", moves("down")},
                {"entered_top_10", moves("entered")},
                {"left_the_results", moves("gone")},
                {"left_top_10", moves("leftTop")},
                {"up", moves("up")}};
}

// Covers all apps the spread call returns, so it takes no app argument, just an optional country
// and the device.
ToolAnswer rank_spread(ToolContext& c) {
    auto spread = TRY(
        c.call("spread", {{"country", optional_text_value(optional_text_arg(c.args, "country"))},
                          {"platform", device_arg(c.args)}}));
    json apps = json::array();
    for (const auto& row : as_list(spread)) {
        // The places are split into ranges that don't overlap: first is place 1, top is 2 to 10
        // and ranked is below 10. Pairs outside the results and pairs not yet checked are counted
        // apart, so a missing check isn't read as a bad rank.
        apps.push_back({{"app", product_name_by_id(c.library, member(row, "productId"))},
                        {"at_1", member(row, "first")},
                        {"below_10", member(row, "ranked")},
                        {"countries", member(row, "countries")},
                        {"keywords", member(row, "keywords")},
                        {"not_checked", member(row, "waiting")},
                        {"not_in_results", member(row, "out")},
                        {"places_2_to_10", member(row, "top")}});
    }
    return json{{"apps", apps},
                {"note",
                 "Apps in a store only; ideas have no ranks. Counts are keyword and country "
                 "pairs at the last check."}};
}

// The timeline can be that of the app or of one of its competitors. The target decides whose
// happenings are read and which name is shown, while countries and product come from the user's
// own app in both cases.
ToolAnswer app_timeline(ToolContext& c) {
    auto app = TRY(read_app_arg(c.args, c.library));
    // Needs the app read before it, as the competitor is looked for inside that app.
    auto target = TRY(read_competitor_arg(c.args, app));
    std::int64_t days = clamped_days(c.args, 7, 1, 365);
    auto happenings = TRY(c.call("happenings", {{"app", member(target.app, "id")},
                                                {"countries", member(app, "countries")},
                                                {"days", days},
                                                {"product", member(app, "id")}}));
    json events = json::array();
    for (const auto& e : as_list(happenings)) {
        // Each event names the app it is about, apart from the target's name at the top of the
        // answer.
        events.push_back({{"about", member(member(e, "app"), "name")},
                          {"country", member(e, "country")},
                          {"day", member(e, "day")},
                          {"kind", member(e, "kind")},
                          {"text", member(e, "text")}});
    }
    return json{{"app", target.name}, {"events", events}};
}

// Joins two calls that take no arguments. Both must succeed: if the list of failed searches can't
// be read, the progress isn't returned either.
ToolAnswer check_status(ToolContext& c) {
    auto status = TRY(c.call("status", nullptr));
    auto failed = TRY(c.call("checks.failed", nullptr));
    json searches = json::array();
    // The list is cut to 50 here, while the failed count below comes from the progress. With 80
    // failures in the list, 50 searches are shown, so don't work out the count from the list.
    for (const auto& f : first(as_list(failed), 50)) {
        searches.push_back({{"country", member(f, "country")},
                            {"keyword", member(f, "text")},
                            {"old_rank_kept", member(f, "hasOld")},
                            {"reason", member(f, "reason")}});
    }
    // Refers to a part of status, so status has to stay alive until the answer is built.
    const auto& progress = member(status, "progress");
    return json{{"checking", member(progress, "running")}, {"done", member(progress, "done")},
                {"failed", member(progress, "failed")},    {"failed_searches", searches},
                {"online", member(status, "online")},      {"paused", member(status, "paused")},
                {"seconds_left", member(status, "left")},  {"total", member(progress, "total")}};
}

constexpr ToolEntry kTools[] = {{"list_apps", list_apps},
                                {"get_overview", get_overview},
                                {"rank_spread", rank_spread},
                                {"app_timeline", app_timeline},
                                {"check_status", check_status}};

}  // namespace

// Points at a constant array that is never freed, so the span stays good for the whole run.
std::span<const ToolEntry> library_tools() {
    return kTools;
}

}  // namespace velmora::mcp
