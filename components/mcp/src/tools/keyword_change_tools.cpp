// The keyword change and check tools: copy_keywords, check_everything, add_keywords,
// refresh_rankings, set_note, manage_tags and remove_keywords.
#include <fmt/format.h>

#include <algorithm>

#include "families.hpp"
#include "velmora/mcp/tools/text_rules.hpp"

namespace velmora::mcp {

namespace {

using nlohmann::json;

std::optional<std::int64_t> whole_member(const json& object, std::string_view key) {
    return whole_number(member(object, key));
}

// Rows without a whole number id are skipped, so the list can be shorter than `rows`.
json row_ids(const json& rows) {
    json ids = json::array();
    for (const auto& row : rows) {
        if (auto id = whole_member(row, "id")) {
            ids.push_back(*id);
        }
    }
    return ids;
}

// Resolves the `keywords` argument to the app's tracked rows. The call names no country, which is
// why remove_keywords filters by country itself. Any keyword that is not tracked ends the tool
// through the error of tracked_rows, before anything is changed.
ToolAnswer app_keyword_rows(ToolContext& c, const json& app) {
    auto answer = TRY(c.call("keywords", {{"product", member(app, "id")}}));
    return tracked_rows(answer, text_list_arg(c.args, "keywords"));
}

ToolAnswer copy_keywords(ToolContext& c) {
    auto app = TRY(read_app_arg(c.args, c.library));
    auto countries = country_codes(text_list_arg(c.args, "countries"));
    // Codes that are not two characters long have already been dropped, so this catches both a
    // missing list and one with no usable code.
    if (countries.empty()) {
        return std::unexpected(std::string("Give at least one two letter country code."));
    }
    auto rows = TRY(app_keyword_rows(c, app));
    // An empty `keywords` argument gives no rows and no error, so it has to be caught here.
    if (rows.empty()) {
        return std::unexpected(std::string("Give at least one keyword."));
    }
    auto answer = TRY(c.call("keywords.copy", {{"countries", countries}, {"ids", row_ids(rows)}}));
    // Sent after the copy has succeeded, so that a failed call announces nothing. There is no undo
    // id to pass for this change.
    c.notice(fmt::format("tracked {} in {}", join_comma(text_list_arg(c.args, "keywords")),
                         join_comma(countries)),
             std::nullopt);
    return answer;
}

ToolAnswer check_everything(ToolContext& c) {
    // nullptr becomes a JSON null, which stands for no arguments. The total sits one level down in
    // `progress`; if either level is missing, `searches` comes out null.
    auto status = TRY(c.call("check.all", nullptr));
    c.notice("started a full check", std::nullopt);
    return json{{"searches", member(member(status, "progress"), "total")},
                {"seconds_left", member(status, "left")},
                {"started", true}};
}

// Adds the keywords, tags the new ones if asked, and then announces the change. The steps depend
// on this order, because the tag needs the ids that `keywords.add` returns and the notice needs
// its undo id.
ToolAnswer add_keywords(ToolContext& c) {
    auto app = TRY(read_app_arg(c.args, c.library));
    auto keywords = text_list_arg(c.args, "keywords");
    if (keywords.empty() || keywords.size() > 100) {
        return std::unexpected(std::string("Give 1 to 100 keywords."));
    }
    auto countries = lowercased_texts(text_list_arg(c.args, "countries"));
    // Without countries the app's own default is used, through country_arg. That also picks up a
    // single `country` argument.
    if (countries.empty()) {
        countries.push_back(country_arg(c.args, app));
    }
    auto answer =
        TRY(c.call("keywords.add", {{"by", c.client},
                                    {"countries", countries},
                                    {"platform", device_arg(c.args)},
                                    {"product", member(app, "id")},
                                    {"text", fmt::format("{}", fmt::join(keywords, "\n"))}}));
    const auto& tracked = list_member(answer, "tracked");
    std::size_t added = tracked.size();
    // The tag goes only to the ids under `tracked`, so keywords reported as already tracked are
    // not tagged by this call. With nothing added, the tag is ignored.
    if (auto tag = optional_text_arg(c.args, "tag"); tag && added > 0) {
        std::vector<std::int64_t> ids;
        for (const auto& id : tracked) {
            if (auto n = whole_number(id)) {
                ids.push_back(*n);
            }
        }
        TRY(c.host.apply_keyword_tags(whole_member(app, "id").value_or(0), *tag, ids, true,
                                      c.client));
    }
    // When nothing new was tracked there is no change to announce. The answer below is still a
    // success, with `added` at 0.
    if (added > 0) {
        c.notice(fmt::format("added {} {} to {}", added, added == 1 ? "keyword" : "keywords",
                             text_member(app, "name")),
                 whole_member(answer, "undo"));
    }
    return json{{"added", added},
                {"already_tracked", member(answer, "already")},
                {"countries", countries},
                {"note", "Ranks come in at about ten a minute."}};
}

ToolAnswer refresh_rankings(ToolContext& c) {
    auto app = TRY(read_app_arg(c.args, c.library));
    // The check is started before the coverage is read, so that `seconds_left` is asked for once
    // the new work has been requested. This result is not used, but its error still ends the tool.
    TRY(c.call("check.product", {{"product", member(app, "id")}}));
    auto coverage = TRY(c.call("checks.coverage", nullptr));
    return json{{"seconds_left", member(coverage, "left")}, {"started", true}};
}

// The newest undo entry of this client's note, if `changes` lists one.
std::optional<std::int64_t> note_undo(ToolContext& c) {
    auto changes = c.call("changes", nullptr);
    // By the time this runs the note is saved, so a failed lookup must not become an error. The
    // notice then goes out without an undo id.
    if (!changes) {
        return std::nullopt;
    }
    if (!changes->is_array()) {
        return std::nullopt;
    }
    for (const auto& entry : *changes) {
        auto label = text_member(entry, "label");
        // Matches the label word for word, so it must stay equal to the labels that `changes`
        // gives for notes. The first match is returned, which is the newest only while the list
        // runs from newest to oldest.
        if (text_member(entry, "by") == c.client &&
            (label == "Added a note" || label == "Changed a keyword note")) {
            return whole_member(entry, "id");
        }
    }
    return std::nullopt;
}

// Covers three cases: a day alone puts the note on the app's day, a day with a keyword ties it to
// that keyword too, and a keyword alone sets the note of its row. The text is cut to 300
// characters without telling the user.
ToolAnswer set_note(ToolContext& c) {
    auto app = TRY(read_app_arg(c.args, c.library));
    auto text = first_chars(TRY(required_text_arg(c.args, "text")), 300);
    std::optional<json> row;
    if (auto keyword = optional_text_arg(c.args, "keyword")) {
        auto answer = TRY(c.call(
            "keywords", {{"country", country_arg(c.args, app)}, {"product", member(app, "id")}}));
        auto rows = TRY(tracked_rows(answer, {*keyword}));
        // There is at least one row here, because tracked_rows fails when the keyword is not
        // found. If several match, the first one is used.
        row = rows[0];
    }
    // The day is tested first, so a call with both a day and a keyword writes a day note and
    // leaves the keyword's own note alone.
    if (auto day = optional_text_arg(c.args, "day")) {
        // A note on a day belongs to the keyword itself (shared by its countries).
        TRY(c.call("note.add", {{"by", c.client},
                                {"day", member(c.args, "day")},
                                {"keyword", row ? member(*row, "keywordId") : json()},
                                {"product", member(app, "id")},
                                {"text", text}}));
    } else if (row) {
        // Uses the `id` of the row found for one country, unlike the day note above, which uses
        // `keywordId`.
        TRY(c.call("keyword.note", {{"by", c.client}, {"id", member(*row, "id")}, {"note", text}}));
    } else {
        return std::unexpected(std::string("Give a `keyword`, a `day`, or both."));
    }
    // note_undo has to run after the note is written, or it would miss the new entry and could
    // return an older one.
    c.notice(fmt::format("wrote a note for {}", text_member(app, "name")), note_undo(c));
    return json{{"saved", true}};
}

ToolAnswer manage_tags(ToolContext& c) {
    auto app = TRY(read_app_arg(c.args, c.library));
    auto rows = TRY(app_keyword_rows(c, app));
    std::vector<std::int64_t> ids;
    for (const auto& row : rows) {
        if (auto id = whole_member(row, "id")) {
            ids.push_back(*id);
        }
    }
    // Stops both an empty `keywords` argument and rows without usable ids, so the host is not
    // asked to tag nothing.
    if (ids.empty()) {
        return std::unexpected(std::string("Give at least one keyword."));
    }
    // Only a JSON true takes the tag off. A missing value, false or the text "true" all put it on.
    bool on = member(c.args, "remove") != json(true);
    auto tag = TRY(required_text_arg(c.args, "tag"));
    auto undo =
        TRY(c.host.apply_keyword_tags(whole_member(app, "id").value_or(0), tag, ids, on, c.client));
    c.notice(fmt::format("changed the tag {}", tag), undo);
    return json{{"saved", true}};
}

// Removes the tracked rows of the given keywords, in the given countries or in all of them. An
// empty `keywords` argument ends in "Nothing to remove.", so leaving it out does not delete
// everything.
ToolAnswer remove_keywords(ToolContext& c) {
    auto app = TRY(read_app_arg(c.args, c.library));
    auto countries = lowercased_texts(text_list_arg(c.args, "countries"));
    auto rows = TRY(app_keyword_rows(c, app));
    json kept = json::array();
    for (const auto& row : rows) {
        const auto& country = member(row, "country");
        // With no countries every row is kept for removal. Otherwise the row's code must equal one
        // of the lowercased arguments exactly, and a row without a text country is passed over.
        if (countries.empty() ||
            (country.is_string() && std::find(countries.begin(), countries.end(),
                                              country.get<std::string>()) != countries.end())) {
            kept.push_back(row);
        }
    }
    if (kept.empty()) {
        return std::unexpected(std::string("Nothing to remove."));
    }
    auto answer = TRY(c.call("keywords.delete", {{"by", c.client}, {"ids", row_ids(kept)}}));
    c.notice(fmt::format("removed {} from {}", join_comma(text_list_arg(c.args, "keywords")),
                         text_member(app, "name")),
             whole_member(answer, "undo"));
    // Counts rows and not words: one keyword removed in three countries gives 3.
    return json{{"note", "The user can take this back in Velmora."}, {"removed", kept.size()}};
}

// The names here are what a tool is known by to the frame, and each has to be listed to be handed
// out by keyword_change_tools.
constexpr ToolEntry kTools[] = {{"copy_keywords", copy_keywords},
                                {"check_everything", check_everything},
                                {"add_keywords", add_keywords},
                                {"refresh_rankings", refresh_rankings},
                                {"set_note", set_note},
                                {"manage_tags", manage_tags},
                                {"remove_keywords", remove_keywords}};

}  // namespace

std::span<const ToolEntry> keyword_change_tools() {
    return kTools;
}

}  // namespace velmora::mcp
