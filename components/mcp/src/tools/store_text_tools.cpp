// The store text, translation and export tools: get_draft, save_draft, translate_keywords and
// export_csv.
#include <fmt/format.h>

#include "families.hpp"
#include "velmora/mcp/tools/text_rules.hpp"

namespace velmora::mcp {

namespace {

using nlohmann::json;

// `most` is inclusive and counts characters as char_count does, not bytes.
struct FieldLimit {
    std::string_view field;
    std::size_t most;
};

constexpr FieldLimit kIosLimits[] = {{"name", 30},   {"subtitle", 30},      {"keywords", 100},
                                     {"promo", 170}, {"description", 4000}, {"whats_new", 4000}};
constexpr FieldLimit kPlayLimits[] = {
    {"title", 30}, {"short", 80}, {"full", 4000}, {"whats_new", 500}};

// A store name that is not known gives an empty table. In get_draft the limits are then an empty
// object, and in save_draft no field is accepted.
std::span<const FieldLimit> text_limits_for_store(std::string_view store) {
    if (store == "ios")
        return kIosLimits;
    if (store == "play")
        return kPlayLimits;
    return {};
}

// The pointer refers to an entry of the static tables, not to the span, so it can be kept after
// the span is gone. Null means the store has no such field.
const FieldLimit* find_limit(std::span<const FieldLimit> table, std::string_view key) {
    for (const auto& entry : table) {
        if (entry.field == key)
            return &entry;
    }
    return nullptr;
}

json limits_object(std::span<const FieldLimit> table) {
    json out = json::object();
    for (const auto& entry : table)
        out[std::string(entry.field)] = entry.most;
    return out;
}

// Takes the whole answer, error included, so that a failed page call turns into null here instead
// of ending get_draft.
json page_texts(const ToolAnswer& page) {
    if (!page)
        return nullptr;
    const auto& info = member(*page, "info");
    return json{{"description", member(info, "description")},
                {"name", member(info, "name")},
                {"subtitle", member(info, "subtitle")},
                {"whats_new", member(info, "whatsNew")}};
}

// Joins two sources: the draft and its versions, which must be readable, and the texts now in the
// store, which may be missing. The store defaults to "ios" and the language to "en-US", and both
// are returned so the caller knows which draft it got.
ToolAnswer get_draft(ToolContext& c) {
    auto app = TRY(read_app_arg(c.args, c.library));
    std::string store = optional_text_arg(c.args, "store").value_or("ios");
    std::string language = optional_text_arg(c.args, "language").value_or("en-US");
    auto answer = TRY(
        c.call("draft", {{"lang", language}, {"product", member(app, "id")}, {"store", store}}));
    const auto& own = member(app, store == "ios" ? "ios" : "play");
    // Stays null when the app has no record in this store, in which case no page is asked for.
    json now;
    if (!own.is_null()) {
        // A page that cannot be read only leaves the store's texts out.
        now = page_texts(
            c.call("page", {{"app", member(own, "id")}, {"country", country_arg(c.args, app)}}));
    }
    json waiting = json::array();
    for (const auto& v : list_member(answer, "versions")) {
        // Versions in other states are skipped, so only proposals still marked as suggested are
        // listed.
        if (member(v, "state") == json("suggested")) {
            waiting.push_back({{"by", member(v, "by")}, {"fields", member(v, "fields")}});
        }
    }
    return json{{"app", member(app, "name")},
                {"draft", member(member(answer, "draft"), "fields")},
                {"in_the_store_now", now},
                {"language", language},
                {"limits", limits_object(text_limits_for_store(store))},
                {"store", store},
                {"waiting_suggestions", waiting}};
}

// All or nothing: every field is checked before the host is called, so one bad field means that
// none is saved. The texts are stored as a suggestion and do not replace the user's draft here.
ToolAnswer save_draft(ToolContext& c) {
    auto app = TRY(read_app_arg(c.args, c.library));
    std::string store = optional_text_arg(c.args, "store").value_or("ios");
    auto table = text_limits_for_store(store);
    std::map<std::string, std::string> kept;
    const auto& fields = member(c.args, "fields");
    if (fields.is_object()) {
        for (const auto& [key, value] : fields.items()) {
            const FieldLimit* limit = find_limit(table, key);
            // An unknown key and a value that is not text get the same message, which lists the
            // fields of the chosen store. For example, `subtitle` is accepted for "ios" but
            // refused for "play", where the list is title, short, full and whats_new.
            if (!limit || !value.is_string()) {
                std::vector<std::string> ids;
                for (const auto& e : table)
                    ids.emplace_back(e.field);
                return std::unexpected(
                    fmt::format("`{}` is not a field here. Use: {}", key, join_comma(ids)));
            }
            // Counted in characters because the limits are: "é" takes two bytes in UTF-8 but
            // counts as one. An iOS name of 30 characters passes and one of 31 is refused, not
            // cut, so the caller can reword it.
            std::size_t count = char_count(value.get_ref<const std::string&>());
            if (count > limit->most) {
                return std::unexpected(fmt::format("`{}` has {} characters, {} are allowed.", key,
                                                   count, limit->most));
            }
            kept.emplace(key, value.get<std::string>());
        }
    }
    // Covers a missing `fields`, one that is not an object, and an empty object.
    if (kept.empty()) {
        return std::unexpected(std::string("`fields` is empty."));
    }
    // The reason is only a remark, so a long one is shortened to 300 characters rather than
    // refused.
    std::string reason = first_chars(optional_text_arg(c.args, "reason").value_or(""), 300);
    std::string language = optional_text_arg(c.args, "language").value_or("en-US");
    TRY(c.host.suggest_draft(whole_number(member(app, "id")).value_or(0), store, language, kept,
                             reason, c.client));
    c.notice(fmt::format("suggested store text for {}", text_member(app, "name")), std::nullopt);
    return json{{"note", "It waits in Velmora until the user uses it."}, {"saved", true}};
}

ToolAnswer translate_keywords(ToolContext& c) {
    // The user's setting is checked before the arguments are read, so nothing reaches the host
    // while translations are turned off.
    if (!c.host.settings().translate_with_ai) {
        return std::unexpected(
            std::string("The user turned translations by AI off in Velmora, Settings, General."));
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    const auto& translations = member(c.args, "translations");
    if (translations.is_object()) {
        for (const auto& [key, value] : translations.items()) {
            // The cap counts accepted pairs, so values that are not text do not use it up. Entries
            // past 500 are dropped without an error. A nlohmann::json object is walked in key
            // order, so it is the keys that sort last that are lost, not the ones written last.
            if (pairs.size() == 500)
                break;
            if (!value.is_string())
                continue;
            pairs.emplace_back(key, first_chars(value.get_ref<const std::string&>(), 120));
        }
    }
    // The number reported is the one the host returns, not the number of pairs sent. An empty list
    // is still passed to the host.
    auto n = TRY(c.host.set_translation(pairs, "en", c.client));
    c.notice(fmt::format("translated {} {}", n, n == 1 ? "keyword" : "keywords"), std::nullopt);
    return json{{"translated", n}};
}

// Each kind of export has its own engine call, whose answer is returned unshaped. The history
// export covers the product as a whole: it sends neither country nor platform, so those arguments
// have no effect on it.
ToolAnswer export_csv(ToolContext& c) {
    auto app = TRY(read_app_arg(c.args, c.library));
    std::string country = country_arg(c.args, app);
    auto what = TRY(required_text_arg(c.args, "what"));
    if (what == "keywords") {
        return c.call("export.keywords", {{"country", country},
                                          {"platform", device_arg(c.args)},
                                          {"product", member(app, "id")}});
    }
    if (what == "history") {
        return c.call("export.history", {{"product", member(app, "id")}});
    }
    if (what == "competitors") {
        return c.call("export.rivals", {{"country", country},
                                        {"platform", device_arg(c.args)},
                                        {"product", member(app, "id")}});
    }
    // The comparison is exact, so "Keywords" with a capital letter ends up here too.
    return std::unexpected(
        fmt::format("`what` is keywords, history or competitors, not {}.", what));
}

constexpr ToolEntry kTools[] = {{"get_draft", get_draft},
                                {"save_draft", save_draft},
                                {"translate_keywords", translate_keywords},
                                {"export_csv", export_csv}};

}  // namespace

// A view of the static table above, valid for the whole run.
std::span<const ToolEntry> store_text_tools() {
    return kTools;
}

}  // namespace velmora::mcp
