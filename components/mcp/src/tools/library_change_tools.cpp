// The library change tools: follow_developer, link_store, remove_competitor and add_app.
#include <fmt/format.h>

#include "families.hpp"
#include "velmora/mcp/rpc/json_text.hpp"

namespace velmora::mcp {

namespace {

using nlohmann::json;

// Finds a competitor inside one app, so an id that belongs to another app's competitor fails here.
// The rival is returned as a copy, which callers still hold after a call has changed or deleted
// the original.
core::Result<json, std::string> rival_arg(const json& app, std::int64_t id, bool with_hint) {
    const json* rival = find_rival(app, id);
    if (!rival) {
        return std::unexpected(fmt::format("{} has no competitor with the id {}.{}", json_name(app),
                                           id, with_hint ? " Use list_apps." : ""));
    }
    return *rival;
}

// Follows or stops following the developer behind a competitor's App Store page. A competitor
// without that page is turned down before any call is made.
ToolAnswer follow_developer(ToolContext& c) {
    auto app = TRY(read_app_arg(c.args, c.library));
    auto id = TRY(int_arg(c.args, "competitor"));
    auto rival = TRY(rival_arg(app, id, true));
    const auto& ios = member(rival, "ios");
    if (ios.is_null()) {
        return std::unexpected(
            fmt::format("{} is not on the App Store in Velmora. Link it with link_store first.",
                        json_name(rival)));
    }
    json developer = member(ios, "developer");
    // Just a literal false stops following. A missing value, null or the text "false" all go on to
    // developer.watch.
    if (member(c.args, "follow") == json(false)) {
        auto list = TRY(c.call("developers", json::object()));
        const json* chosen = nullptr;
        // developer.unwatch needs the id of the followed entry, which the rival doesn't carry, so
        // it is looked up by name. The name has to match exactly, case included, and the first
        // match is taken.
        for (const auto& entry : as_list(list)) {
            if (member(entry, "name") == developer) {
                chosen = &entry;
                break;
            }
        }
        if (!chosen) {
            return std::unexpected(fmt::format("{} is not followed.", compact(developer)));
        }
        TRY(c.call("developer.unwatch", {{"id", member(*chosen, "id")}}));
        return json{{"stopped", developer}};
    }
    auto watched = TRY(
        c.call("developer.watch", {{"app", member(ios, "id")}, {"product", member(app, "id")}}));
    // The call can succeed and still answer null; that is reported as an error instead of an
    // answer with an empty name.
    if (watched.is_null()) {
        return std::unexpected(std::string("Apple gives no developer for this app."));
    }
    return json{
        {"following", member(watched, "name")},
        {"note", "The first look only remembers their apps; alerts start from the next day."}};
}

// Gives the store that the host remembers for a found id. link_store and add_app call it before
// they change anything, so an unknown id stops them early. Both compare the result with "play" and
// treat any other value as the App Store.
core::Result<std::string, std::string> found_store(ToolContext& c, std::int64_t found) {
    auto store = c.host.found_app_store(found);
    if (!store) {
        return std::unexpected(std::string("Unknown id. Use search_apps first."));
    }
    return *store;
}

ToolAnswer link_store(ToolContext& c) {
    auto app = TRY(read_app_arg(c.args, c.library));
    auto found = TRY(int_arg(c.args, "found"));
    auto store = TRY(found_store(c, found));
    std::string linked_to;
    // A whole number in competitor links the page to that rival. In all other cases the page goes
    // to the app itself.
    if (auto id = whole_number(member(c.args, "competitor"))) {
        // Checks that the rival belongs to this app first, because rival.link gets the rival's id
        // without the app's.
        auto rival = TRY(rival_arg(app, *id, false));
        TRY(c.call("rival.link", {{"app", found}, {"id", *id}}));
        linked_to = text_member(rival, "name");
    } else {
        TRY(c.call("product.link", {{"app", found}, {"id", member(app, "id")}}));
        linked_to = text_member(app, "name");
    }
    // Sent after the link call has succeeded. There is no undo number to give here, unlike when a
    // competitor is removed or an app is added.
    c.notice(fmt::format("linked a store page to {}", linked_to), std::nullopt);
    return json{{"linked", true},
                {"note", "Its page is read in the next minutes."},
                {"store", store == "play" ? "play" : "ios"}};
}

ToolAnswer remove_competitor(ToolContext& c) {
    auto app = TRY(read_app_arg(c.args, c.library));
    auto id = TRY(int_arg(c.args, "competitor"));
    // The lookup does two jobs: it proves that the id belongs to this app, as rival.delete is
    // given the id alone, and it keeps the rival's name for the notice and the answer after the
    // delete.
    auto rival = TRY(rival_arg(app, id, true));
    auto answer = TRY(c.call("rival.delete", {{"id", id}}));
    c.notice(fmt::format("removed the competitor {} from {}", text_member(rival, "name"),
                         text_member(app, "name")),
             whole_number(member(answer, "undo")));
    return json{{"note", "The user can take this back in Velmora."},
                {"removed", member(rival, "name")}};
}

// Has two separate paths. With competitor_of the found app becomes a rival of an app in the
// library; without it, it becomes an app of its own, after a check for duplicates.
ToolAnswer add_app(ToolContext& c) {
    auto found = TRY(int_arg(c.args, "found"));
    if (auto owner_id = whole_number(member(c.args, "competitor_of"))) {
        // Looked up before the call, so an unknown owner changes nothing; its name is also needed
        // for the notice.
        auto owner = TRY(find_app(c.library, *owner_id));
        auto answer =
            TRY(c.call("rival.add", {{"app", found}, {"by", c.client}, {"product", *owner_id}}));
        c.notice(fmt::format("added a competitor to {}", text_member(owner, "name")),
                 whole_number(member(answer, "undo")));
        return json{{"competitor", member(answer, "id")},
                    {"note", "Its page is read in the next minutes."}};
    }
    auto store = TRY(found_store(c, found));
    // Compares the found id with both store pages of each app in the library. A missing page gives
    // no number and so never matches. Competitors aren't looked at, so an app that is already a
    // rival can still be added as an app.
    for (const auto& product : list_member(c.library, "products")) {
        for (const char* side : {"ios", "play"}) {
            if (whole_number(member(member(product, side), "id")) == found) {
                return std::unexpected(std::string("This app is already in the list."));
            }
        }
    }
    auto countries = lowercased_texts(text_list_arg(c.args, "countries"));
    // The nested braces make an object with a single key named after the store: 42 on Google Play
    // gives {"play": 42}. Countries are added just when some were named.
    json args{{store == "play" ? "play" : "ios", found}};
    if (!countries.empty()) {
        args["countries"] = countries;
    }
    auto answer = TRY(c.call("product.add", std::move(args)));
    auto product = whole_number(member(answer, "id")).value_or(0);
    // The undo number of a new app comes from the host's log, while that of a new rival comes with
    // the call's reply.
    auto undo = c.host.log_product_added(product, c.client);
    const auto& name = member(answer, "name");
    c.notice(fmt::format("added {}", name.is_string() ? name.get<std::string>() : "an app"),
             undo ? std::optional<std::int64_t>(*undo) : std::nullopt);
    return json{
        {"app", member(answer, "id")}, {"countries", member(answer, "countries")}, {"name", name}};
}

constexpr ToolEntry kTools[] = {{"follow_developer", follow_developer},
                                {"link_store", link_store},
                                {"remove_competitor", remove_competitor},
                                {"add_app", add_app}};

}  // namespace

std::span<const ToolEntry> library_change_tools() {
    return kTools;
}

}  // namespace velmora::mcp
