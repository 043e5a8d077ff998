// The chart and Google Play tools: play_ranks, chart_positions and top_charts.
#include <fmt/format.h>

#include <map>

#include "families.hpp"
#include "subject_arg.hpp"
#include "velmora/mcp/tools/text_rules.hpp"

namespace velmora::mcp {

namespace {

using nlohmann::json;

// Turns the `limit` argument into a count from 1 to `cap`. A missing, negative or fractional limit
// gives `fallback`, and zero becomes 1 so that a list is not cut to nothing. With fallback 100 and
// cap 200, a limit of 500 gives 200, 0 gives 1 and -3 gives 100.
std::uint64_t limit_of(const json& args, std::uint64_t fallback, std::uint64_t cap) {
    std::uint64_t limit = unsigned_whole_number(member(args, "limit")).value_or(fallback);
    return limit == 0 ? 1 : std::min(limit, cap);
}

// Joins two answers: `keywords` supplies the text for each queryId and `play.ranks` supplies the
// rank for each queryId. The page is looked up on the subject, which read_subject_arg picks from
// the arguments and the app, while the country and the product id come from the app itself.
ToolAnswer play_ranks(ToolContext& c) {
    auto app = TRY(read_app_arg(c.args, c.library));
    const json* subject = TRY(read_subject_arg(c.args, app));
    // This check comes before any call to the host, so a subject without a Play page costs no
    // request and the user is told which tool to use.
    if (member(*subject, "play").is_null()) {
        return std::unexpected(fmt::format("{} has no Google Play page. Link it with link_store.",
                                           json_name(*subject)));
    }
    std::string country = country_arg(c.args, app);
    auto keywords =
        TRY(c.call("keywords",
                   {{"country", country}, {"platform", "iphone"}, {"product", member(app, "id")}}));
    // Keyed by queryId for the join below. emplace keeps the first text if an id comes twice, and
    // rows without a whole number id are left out.
    std::map<std::int64_t, json> texts;
    for (const auto& row : list_member(keywords, "rows")) {
        if (auto q = whole_number(member(row, "queryId"))) {
            texts.emplace(*q, member(row, "text"));
        }
    }
    auto ranks = TRY(c.call("play.ranks", {{"app", member(member(*subject, "play"), "id")},
                                           {"country", country},
                                           {"product", member(app, "id")}}));
    const auto& rows = list_member(ranks, "rows");
    // Refuses only when the setting is exactly false and no row has a check time. Ranks read
    // earlier are still shown after the setting is turned off. An empty row list passes none_of,
    // so with the setting off it gives this message too and not an empty table.
    if (member(ranks, "on") == json(false) &&
        std::none_of(rows.begin(), rows.end(),
                     [](const json& r) { return !member(r, "at").is_null(); })) {
        return std::unexpected(std::string(
            "Google Play ranks are off. The user can turn them on in Settings, Checking; it asks "
            "for their permission."));
    }
    json out = json::array();
    for (const auto& row : rows) {
        auto q = whole_number(member(row, "queryId")).value_or(0);
        auto text = texts.find(q);
        // A rank whose queryId has no text in the map is kept with a null keyword, so the row
        // count matches what `play.ranks` gave. The check time goes out beside the rank because a
        // null rank can be read correctly only with it, as the note explains.
        out.push_back({{"before", member(row, "before")},
                       {"checked", member(row, "at")},
                       {"failed", member(row, "failure")},
                       {"keyword", text == texts.end() ? json() : text->second},
                       {"rank", member(row, "rank")}});
    }
    return json{{"app", member(*subject, "name")},
                {"country", country},
                {"keywords", out},
                {"note",
                 "rank null with a checked time means not in the first 30; null checked means not "
                 "looked yet. Google gives no results past 30."}};
}

// Reads the chart places of the app, or of its competitor when one is named. The list of countries
// is taken from the user's app in both cases, so a competitor is looked at in the countries the
// user follows.
ToolAnswer chart_positions(ToolContext& c) {
    auto app = TRY(read_app_arg(c.args, c.library));
    auto target = TRY(read_competitor_arg(c.args, app));
    std::string country = country_arg(c.args, app);
    // Without `days` the period is 30 days. Other values are pulled into 2 to 365, so 1 becomes 2
    // and 1000 becomes 365.
    std::int64_t days = clamped_days(c.args, 30, 2, 365);
    auto answer = TRY(c.call("app.charts", {{"app", member(target.app, "id")},
                                            {"countries", member(app, "countries")},
                                            {"country", country},
                                            {"days", days}}));
    // A null answer is reported as an error with the target's name. An answer that is there but
    // has no countries goes on and gives an empty list.
    if (answer.is_null()) {
        return std::unexpected(fmt::format("{} has no chart places yet.", target.name));
    }
    json rows = json::array();
    for (const auto& e : list_member(answer, "countries")) {
        rows.push_back({{"checked", member(e, "checked")},
                        {"country", member(e, "country")},
                        {"free", member(e, "free")},
                        {"free_change", member(e, "freeChange")},
                        {"grossing", member(e, "grossing")},
                        {"grossing_change", member(e, "grossingChange")},
                        {"paid", member(e, "paid")},
                        {"paid_change", member(e, "paidChange")}});
    }
    return json{{"app", target.name},
                {"category", member(answer, "categoryName")},
                {"countries", rows},
                {"note",
                 "null means not in the chart or not checked; change is places since the start of "
                 "the period."}};
}

// Shapes one list of movers, keeping its order and stopping after `limit` entries. `before` and
// `now` are passed on as they are, since null there has a meaning that the note in top_charts
// explains. A value that is not a list never gets here, because list_member turns it into an empty
// one.
json first_moves(const json& list, std::uint64_t limit) {
    json out = json::array();
    for (const auto& m : list) {
        if (out.size() == limit) {
            break;
        }
        const auto& app = member(m, "app");
        out.push_back({{"app_store_id", member(app, "key")},
                       {"before", member(m, "before")},
                       {"developer", member(app, "developer")},
                       {"name", member(app, "name")},
                       {"now", member(m, "now")},
                       {"released", member(m, "released")}});
    }
    return out;
}

// Answers in one of two shapes: the week's movers when `movers` is true, or else the current list.
// It takes no app, so the country has no app to fall back on and must be given. `kind` is used
// both to match an entry in the movers answer and as the member name in the `charts` answer, so
// both have to use the same words.
ToolAnswer top_charts(ToolContext& c) {
    auto country = lowercased(TRY(required_text_arg(c.args, "country")));
    std::string kind = optional_text_arg(c.args, "kind").value_or("free");
    std::string category = optional_text_arg(c.args, "category").value_or("36");
    if (member(c.args, "movers") == json(true)) {
        auto answer = TRY(
            c.call("charts.movers", {{"category", category}, {"country", country}, {"days", 7}}));
        // Points into `answer`, which must stay alive and unchanged for as long as `entry` is
        // used.
        const json* entry = nullptr;
        for (const auto& e : as_list(answer)) {
            if (member(e, "kind") == json(kind)) {
                entry = &e;
                break;
            }
        }
        // No entry of this kind, or one without a `from` day, means there is nothing to compare
        // yet. The count in the message is the entry's daysRead, or 0 when there is no entry.
        if (!entry || member(*entry, "from").is_null()) {
            auto read = entry ? whole_number(member(*entry, "daysRead")).value_or(0) : 0;
            return std::unexpected(fmt::format(
                "Velmora has read this list on {} day(s) in the last week. It needs two different "
                "days; open it again tomorrow.",
                read));
        }
        // The limit holds for each of the four lists separately. At the default of 25 the answer
        // can carry up to 100 apps, and at the cap of 100 up to 400.
        auto limit = limit_of(c.args, 25, 100);
        return json{{"came_in", first_moves(list_member(*entry, "new"), limit)},
                    {"climbed", first_moves(list_member(*entry, "up"), limit)},
                    {"country", country},
                    {"days_read", member(*entry, "daysRead")},
                    {"fell", first_moves(list_member(*entry, "down"), limit)},
                    {"from", member(*entry, "from")},
                    {"kind", kind},
                    {"left", first_moves(list_member(*entry, "gone"), limit)},
                    {"note",
                     "Places on the first and the last day read; null means not in the top list "
                     "that day. released is the day Apple gives for the app's first release."},
                    {"to", member(*entry, "to")}};
    }
    auto answer = TRY(c.call("charts", {{"category", category}, {"country", country}}));
    const auto& list = member(answer, kind);
    // A missing list has two causes that the user should treat differently. `waiting` means it is
    // still being read and asking again helps; otherwise the message says that Apple has no such
    // list, so the order of these two checks matters.
    if (list.is_null()) {
        if (member(answer, "waiting") == json(true)) {
            return std::unexpected(
                std::string("The list is being read now. Ask again in a few seconds."));
        }
        return std::unexpected(
            fmt::format("Apple gives no {} list for this category in {}.", kind, country));
    }
    // Starts from 100 and goes up to 200, more than for movers, since a single list is returned
    // here.
    auto limit = limit_of(c.args, 100, 200);
    json apps = json::array();
    for (const auto& e : list_member(list, "apps")) {
        if (apps.size() == limit) {
            break;
        }
        const auto& app = member(e, "app");
        apps.push_back({{"app_store_id", member(app, "key")},
                        {"developer", member(app, "developer")},
                        {"name", member(app, "name")},
                        {"place", member(e, "rank")},
                        {"ratings", member(e, "ratings")}});
    }
    return json{{"apps", apps},
                {"category", member(list, "category")},
                {"country", country},
                {"kind", kind},
                {"median_ratings", member(list, "median")},
                {"read_at", member(list, "at")}};
}

// Binds each tool name to its function. A new tool in this family has to be added here, or
// chart_tools will not hand it out.
constexpr ToolEntry kTools[] = {
    {"play_ranks", play_ranks}, {"chart_positions", chart_positions}, {"top_charts", top_charts}};

}  // namespace

// The span points at the static table above, so it stays valid for the whole run and the caller
// owns nothing.
std::span<const ToolEntry> chart_tools() {
    return kTools;
}

}  // namespace velmora::mcp
