// The store page and search tools: search_apps, store_page, similar_apps, page_changes and
// compare_stores.
#include <fmt/format.h>
#include <unicode/uchar.h>

#include <set>

#include "families.hpp"
#include "subject_arg.hpp"
#include "velmora/core/text/utf8.hpp"
#include "velmora/mcp/tools/text_rules.hpp"
#include "velmora/stores/http/hosts.hpp"

namespace velmora::mcp {

namespace {

using nlohmann::json;

// True for at least two parts joined by dots, each of ASCII letters, digits or underscores.
// com.example.app passes with three parts; notes fails with one, and a..b fails on its empty part.
// A plain search text such as photo.editor passes too and is then looked up as a package.
bool is_package_name(std::string_view text) {
    // A quick way out for ordinary phrases and web addresses. The character check below would
    // refuse the space and the colon as well.
    if (text.find(' ') != std::string_view::npos || text.find("://") != std::string_view::npos) {
        return false;
    }
    std::size_t parts = 0;
    std::size_t start = 0;
    while (true) {
        auto dot = text.find('.', start);
        auto part = text.substr(
            start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // Catches empty text, a leading dot, two dots in a row and a trailing dot. For "a." the
        // second part starts at the end of the text, where substr gives an empty view and doesn't
        // throw.
        if (part.empty()) {
            return false;
        }
        for (char ch : part) {
            bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                      (ch >= '0' && ch <= '9') || ch == '_';
            if (!ok) {
                return false;
            }
        }
        ++parts;
        // The last part has no dot after it; it has been checked and counted by now, so the loop
        // can end.
        if (dot == std::string_view::npos) {
            break;
        }
        start = dot + 1;
    }
    return parts >= 2;
}

std::size_t screenshot_count(const json& info) {
    return list_member(info, "screenshots").size();
}

// A limit that is missing or can't be read as an unsigned whole number becomes the fallback, zero
// becomes 1 and larger values stop at the cap. With a fallback of 100 and a cap of 500, 0 gives 1
// and 900 gives 500.
std::uint64_t limit_of(const json& args, std::uint64_t fallback, std::uint64_t cap) {
    std::uint64_t limit = unsigned_whole_number(member(args, "limit")).value_or(fallback);
    return limit == 0 ? 1 : std::min(limit, cap);
}

ToolAnswer search_apps(ToolContext& c) {
    auto text = TRY(required_text_arg(c.args, "text"));
    // A package name is turned into the address of its Google Play page, so that the find call
    // gets one exact app and not words to search for.
    if (is_package_name(text)) {
        text =
            fmt::format("https://{}/store/apps/details?id={}", stores::store_hosts.play_web, text);
    }
    auto answer =
        TRY(c.call("find", {{"country", optional_text_value(optional_lower_arg(c.args, "country"))},
                            {"text", text}}));
    json apps = json::array();
    for (const auto& entry : as_list(answer)) {
        if (apps.size() == 25) {
            break;
        }
        const auto& app = member(entry, "app");
        const auto& info = member(entry, "info");
        // The app's id is given out as found, the argument that link_store and add_app expect.
        // This makes a search the first step before either of them.
        apps.push_back({{"already_here", member(entry, "mine")},
                        {"category", member(app, "category")},
                        {"developer", member(app, "developer")},
                        {"found", member(app, "id")},
                        {"name", member(app, "name")},
                        {"rating", member(info, "rating")},
                        {"ratings", member(info, "ratings")},
                        {"store", member(app, "store")}});
    }
    return json{{"apps", apps}};
}

// Shared by store_page and similar_apps. One call brings the pages of the app and its competitors
// in one country, and each tool takes its own part from them.
ToolAnswer sides_of(ToolContext& c, const json& app) {
    return c.call("sides", {{"country", country_arg(c.args, app)}, {"product", member(app, "id")}});
}

ToolAnswer store_page(ToolContext& c) {
    auto app = TRY(read_app_arg(c.args, c.library));
    auto sides = TRY(sides_of(c, app));
    json pages = json::array();
    for (const auto& side : as_list(sides)) {
        const auto& info = member(member(side, "page"), "info");
        // A page can carry very long texts, so the description is cut at 1500 and the release
        // notes at 500 to keep an answer with many pages small. The competitor field holds the
        // side's rivalId.
        pages.push_back({{"ahead_of_you_on", member(side, "ahead")},
                         {"app", member(member(side, "app"), "name")},
                         {"competitor", member(side, "rivalId")},
                         {"description", cut_text(member(info, "description"), 1500)},
                         {"languages", member(info, "languages")},
                         {"new_ratings_30_days", member(side, "ratingsMonth")},
                         {"price", member(info, "price")},
                         {"rating", member(info, "rating")},
                         {"ratings", member(info, "ratings")},
                         {"screenshots", screenshot_count(info)},
                         {"subtitle", member(info, "subtitle")},
                         {"updated", member(info, "updated")},
                         {"version", member(info, "version")},
                         {"whats_new", cut_text(member(info, "whatsNew"), 500)}});
    }
    return json{{"pages", pages}};
}

// Reads the same sides as store_page but takes just the similar list of each page. A side with no
// similar apps still gets a row, with an empty list.
ToolAnswer similar_apps(ToolContext& c) {
    auto app = TRY(read_app_arg(c.args, c.library));
    auto sides = TRY(sides_of(c, app));
    json rows = json::array();
    for (const auto& side : as_list(sides)) {
        json similar = json::array();
        for (const auto& item : list_member(member(side, "page"), "similar")) {
            similar.push_back(
                {{"developer", member(item, "developer")}, {"name", member(item, "name")}});
        }
        rows.push_back({{"app", member(member(side, "app"), "name")}, {"similar", similar}});
    }
    return json{{"next_to", rows}};
}

// Lists the changes of the app's own page or of a competitor's, 100 by default and at most 500.
ToolAnswer page_changes(ToolContext& c) {
    auto app = TRY(read_app_arg(c.args, c.library));
    auto target = TRY(read_competitor_arg(c.args, app));
    auto answer = TRY(c.call("page.changes", {{"app", member(target.app, "id")},
                                              {"limit", limit_of(c.args, 100, 500)}}));
    json changes = json::array();
    for (const auto& ch : as_list(answer)) {
        // Both texts are cut at 600, so two long ones that differ further on look the same in the
        // answer.
        changes.push_back({{"after", cut_text(member(ch, "after"), 600)},
                           {"before", cut_text(member(ch, "before"), 600)},
                           {"country", member(ch, "country")},
                           {"day", member(ch, "day")},
                           {"what", member(ch, "what")}});
    }
    return json{{"app", target.name}, {"changes", changes}};
}

// Gives the distinct lowercase words of two or more characters in a page's name and subtitle. "My
// To-Do List" gives my, to, do and list. The space put between name and subtitle keeps the last
// word of one from running into the first of the other.
std::set<std::string> page_words(const json& page) {
    const auto& info = member(page, "info");
    std::string text = text_member(info, "name") + " " + text_member(info, "subtitle");
    // Unicode's full lowercase form of this letter, the dotted capital I, is an i followed by a
    // combining dot. That mark is not a letter or digit and would split İstanbul into i and
    // stanbul, so the letter is replaced before lowercasing.
    std::string dotted_i = "\u0130";
    // The search goes on from the place just replaced. It now holds a plain i, which can't match
    // again, so the loop ends.
    for (auto at = text.find(dotted_i); at != std::string::npos; at = text.find(dotted_i, at)) {
        text.replace(at, dotted_i.size(), 1, 'i');
    }
    text = lowercased(text);
    std::set<std::string> words;
    std::string word;
    // Counts characters, not bytes. A lone é takes two bytes in UTF-8 but counts as one, so it is
    // dropped like any other single letter.
    std::size_t count = 0;
    // Ends the current word. It is cleared even when too short to keep, or its letter would stick
    // to the next word. Calling it with no word started does nothing.
    auto flush = [&] {
        if (count >= 2) {
            words.insert(word);
        }
        word.clear();
        count = 0;
    };
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t start = i;
        // next_char moves i past the character it reads, so the bytes from start to i are that one
        // character, whatever its length.
        char32_t ch = core::next_char(text, i);
        // The straight apostrophe counts as part of a word, so don't stays whole. The curly one is
        // neither letter nor digit and splits it.
        if (u_isalnum(static_cast<UChar32>(ch)) || ch == U'\'') {
            word.append(text, start, i - start);
            ++count;
        } else {
            flush();
        }
    }
    // A word that runs to the end of the text has no separator after it and would be lost without
    // this last call.
    flush();
    return words;
}

// Both stores get the same keys, so the two summaries can be compared field by field.
json side_summary(const json& page) {
    const auto& info = member(page, "info");
    return json{{"description", cut_text(member(info, "description"), 1500)},
                {"installs", member(info, "installs")},
                {"name", member(info, "name")},
                {"rating", member(info, "rating")},
                {"ratings", member(info, "ratings")},
                {"screenshots", screenshot_count(info)},
                {"subtitle_or_short_description", member(info, "subtitle")},
                {"updated", member(info, "updated")}};
}

// The words of a that b lacks, in the sorted order of the set. The order of the arguments matters,
// so compare_stores calls it once each way.
json only_in(const std::set<std::string>& a, const std::set<std::string>& b) {
    json out = json::array();
    for (const auto& w : a) {
        if (!b.contains(w)) {
            out.push_back(w);
        }
    }
    return out;
}

ToolAnswer compare_stores(ToolContext& c) {
    auto app = TRY(read_app_arg(c.args, c.library));
    // Points to the app or to one of its competitors. app must stay alive and unchanged while the
    // pointer is used.
    const json* subject = TRY(read_subject_arg(c.args, app));
    // Checked before the page calls, as each needs the id of its own store's page.
    if (member(*subject, "ios").is_null() || member(*subject, "play").is_null()) {
        return std::unexpected(fmt::format(
            "{} needs both an App Store and a Google Play page. Link the missing one with "
            "link_store.",
            json_name(*subject)));
    }
    // The country comes from the user's app even when a competitor is compared, and both pages are
    // asked for in it, so their texts belong to the same market.
    std::string country = country_arg(c.args, app);
    auto ios =
        TRY(c.call("page", {{"app", member(member(*subject, "ios"), "id")}, {"country", country}}));
    auto play = TRY(
        c.call("page", {{"app", member(member(*subject, "play"), "id")}, {"country", country}}));
    auto ios_words = page_words(ios);
    auto play_words = page_words(play);
    return json{{"app", member(*subject, "name")},
                {"app_store", side_summary(ios)},
                {"country", country},
                {"google_play", side_summary(play)},
                {"words_only_in_app_store", only_in(ios_words, play_words)},
                {"words_only_in_google_play", only_in(play_words, ios_words)}};
}

constexpr ToolEntry kTools[] = {{"search_apps", search_apps},
                                {"store_page", store_page},
                                {"similar_apps", similar_apps},
                                {"page_changes", page_changes},
                                {"compare_stores", compare_stores}};

}  // namespace

std::span<const ToolEntry> page_tools() {
    return kTools;
}

}  // namespace velmora::mcp
