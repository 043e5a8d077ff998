/*
 * Runs the keyword tools against a fake engine and compares what they ask of it, what they answer
 * and what they announce. One small keyword table serves as the canned answer to `keywords`; tools
 * look rows up in it and send the ids on, so numbers in the expected calls trace back to its rows.
 * The cases are data handed to run_tool_cases: first tools that read, then tools that change
 * something and send a notice, and last a change that fails half way.
 */
#include "support/tool_cases.hpp"

namespace velmora::mcp {
namespace {

using nlohmann::json;
using testing::ToolCase;

// Gives a row three different ids, so that a tool sending the wrong one fails its case: row 1 has
// id 1, keywordId 501 and queryId 901. Deleting, copying, tagging and keyword notes send the id, a
// note on a day sends the keywordId, and the history, detail and day lookups send the queryId.
json keyword_row(int id, const std::string& text, const std::string& country, json rank,
                 json tags = json::array()) {
    // Popularity and difficulty are nested as the engine gives them; the listing flattens them to
    // plain 40 and 33.
    return json{{"id", id},
                {"keywordId", 500 + id},
                {"text", text},
                {"country", country},
                {"queryId", 900 + id},
                {"translation", nullptr},
                {"popularity", {{"state", "known"}, {"value", 40}}},
                {"difficulty", {{"value", 33}}},
                {"rank", rank},
                {"change", 2},
                {"total", 180},
                {"tags", tags},
                {"note", nullptr},
                {"addedBy", "you"},
                {"top", {101, 201, 7, 8, 9, 10}}};
}

// The rows differ on purpose: 1 and 4 are the same word in two countries, 2 carries tag id 99,
// which `tags` does not hold, and 3 has a failed check and no tags. Changing a row shifts the ids
// and totals expected in the cases below.
json keyword_table() {
    return json{{"rows",
                 {keyword_row(1, "sleep", "us", {{"state", "ranked"}, {"rank", 4}}, {1}),
                  keyword_row(2, "Sleep Sounds", "us", {{"state", "not_in_results"}}, {2, 99}),
                  keyword_row(3, "white noise", "us", {{"state", "failed"}}),
                  keyword_row(4, "sleep", "de", {{"state", "ranked"}, {"rank", 9}})}},
                {"tags", {{{"id", 1}, {"name", "fitness"}}, {{"id", 2}, {"name", "Core"}}}},
                {"apps", {{"101", {{"name", "Sleep Tracker"}}}, {"201", {{"name", "Calm"}}}}}};
}

// Tools about one keyword read the table first to find its row, and refuse without a second call
// when there is none, as for `focus`. keyword_on_day takes ranks from the position in the list (A
// is 1, B is 2), answers null for a missing developer, and turns an empty list into a refusal that
// points to keyword_history. In keyword_countries a popularity still `waiting` is answered as
// null.
TEST(KeywordRankTools, ReadTheKeywordTable) {
    // What a read sends when the case names no country or device; `us` is the first country of
    // product 1 in sample_library.
    json us_table{{"country", "us"}, {"platform", "iphone"}, {"product", 1}};
    // In the history case `SLEEP` finds row 1 regardless of case, so query 901 is sent and the
    // answer spells the word as the table does. `days` of 1 is raised to 2. Apps 101 and 201 are
    // the ios ids of the product and of its rival Calm; the rival that is only in the play store
    // adds none. Among the points, 0 means not in the results, null stays null and 5 is a rank.
    const std::vector<ToolCase> cases = {
        {.name = "list_keywords rows",
         .tool = "list_keywords",
         .args = {{"app", 1}},
         .answers = {{"keywords", keyword_table()}},
         .sent = {{"keywords", us_table}},
         .check =
             [](const json& a) {
                 EXPECT_EQ(a["country"], "us");
                 // The `de` row is counted as well: the fake returns its canned table whole, and
                 // the tool leaves filtering by country to the engine.
                 EXPECT_EQ(a["total"], 4);
                 // The four rows fit the default limit, so there is no next page.
                 EXPECT_EQ(a["next_offset"], nullptr);
                 // `top` has six ids but only five are shown. 101 and 201 are named in the table's
                 // `apps`; 7, 8 and 9 are not, and become null instead of being dropped, so a
                 // place in the list still tells the rank.
                 EXPECT_EQ(a["rows"][0],
                           (json{{"added_by", "you"},
                                 {"change", 2},
                                 {"difficulty", 33},
                                 {"first_apps", {"Sleep Tracker", "Calm", nullptr, nullptr, nullptr}},
                                 {"keyword", "sleep"},
                                 {"means", nullptr},
                                 {"note", nullptr},
                                 {"popularity", 40},
                                 {"rank", 4},
                                 {"results", 180},
                                 {"tags", {"fitness"}}}));
                 // A rank is a number or a phrase, so a reader of the answer must accept both.
                 EXPECT_EQ(a["rows"][1]["rank"], "not in the results");
                 // Tag ids are turned into names: 2 is Core, and the unknown 99 leaves a null in
                 // its place.
                 EXPECT_EQ(a["rows"][1]["tags"], (json{"Core", nullptr}));
                 // A failed check must not look like an app that was searched for and not found.
                 EXPECT_EQ(a["rows"][2]["rank"], "not checked");
             }},
        {.name = "list_keywords tag filter",
         .tool = "list_keywords",
         .args = {{"app", 1}, {"tag", " FITNESS "}, {"country", " DE "}, {"device", "ipad"}},
         .answers = {{"keywords", keyword_table()}},
         .sent = {{"keywords", {{"country", "de"}, {"platform", "ipad"}, {"product", 1}}}},
         .check = [](const json& a) {
             // ` FITNESS ` is trimmed and matched without case to tag 1, which only row 1 has.
             // Unlike the country, the tag is filtered by the tool itself.
             EXPECT_EQ(a["total"], 1);
             // The country comes from the cleaned argument, not from the rows: the one left is a
             // `us` row.
             EXPECT_EQ(a["country"], "de");
         }},
        {.name = "list_keywords tag as number keeps every row",
         .tool = "list_keywords",
         .args = {{"app", 1}, {"tag", 5}, {"limit", 0}},
         .answers = {{"keywords", keyword_table()}},
         .sent = {{"keywords", us_table}},
         .check = [](const json& a) {
             // A tag that is not a string is ignored, so the total stays at 4 and the call is not
             // refused.
             EXPECT_EQ(a["total"], 4);
             // A limit of 0 is raised to 1, so a page is never empty while rows remain.
             EXPECT_EQ(a["rows"].size(), 1u);
             // The next page starts after the one row given, at offset 0 + 1.
             EXPECT_EQ(a["next_offset"], 1);
         }},
        {.name = "keyword_history",
         .tool = "keyword_history",
         .args = {{"app", 1}, {"keyword", "SLEEP"}, {"days", 1}},
         .answers = {{"keywords", keyword_table()},
                     {"keyword.history",
                      {{"from", "2026-11-01"}, {"to", "2026-12-01"}, {"best", 3},
                       {"firstDay", "2026-10-01"},
                       {"series", {{{"app", {{"name", "Sleep Tracker"}}}, {"points", {0, nullptr, 5}}}}},
                       {"markers", {{{"day", "2026-11-05"}, {"kind", "note"}, {"text", "x"}}}}}}},
         .sent = {{"keywords", us_table},
                  {"keyword.history", {{"apps", {101, 201}}, {"days", 2}, {"product", 1}, {"query", 901}}}},
         .answer = {{"best", 3},
                    {"country", "us"},
                    {"events", {{{"day", "2026-11-05"}, {"kind", "note"}, {"text", "x"}}}},
                    {"first_check", "2026-10-01"},
                    {"from", "2026-11-01"},
                    {"keyword", "sleep"},
                    {"ranks", {{{"app", "Sleep Tracker"}, {"days", {"not in the results", nullptr, 5}}}}},
                    {"to", "2026-12-01"}}},
        {.name = "keyword tracked only elsewhere",
         .tool = "keyword_countries",
         .args = {{"app", 1}, {"keyword", "focus"}},
         .answers = {{"keywords", keyword_table()}},
         .sent = {{"keywords", us_table}},
         .refusal = "Not tracked: focus"},
        {.name = "keyword_countries",
         .tool = "keyword_countries",
         .args = {{"app", 1}, {"keyword", "sleep"}},
         .answers = {{"keywords", keyword_table()},
                     {"keyword.detail",
                      {{"text", "sleep"}, {"country", "us"}, {"checkedAt", 5}, {"total", 200},
                       {"top", json::array({{{"rank", 1}, {"app", {{"name", "A"}, {"developer", "D"}}},
                                             {"rating", 4.5}, {"ratings", 10}, {"inName", true},
                                             {"fromName", 1}}})},
                       {"countries", {{{"country", "de"}, {"rank", {{"state", "ranked"}, {"rank", 2}}},
                                       {"popularity", {{"state", "waiting"}}}, {"difficulty", 20}}}}}}},
         .sent = {{"keywords", us_table}, {"keyword.detail", {{"product", 1}, {"query", 901}}}},
         .answer = {{"checked", 5},
                    {"countries", {{{"country", "de"}, {"difficulty", 20}, {"popularity", nullptr}, {"rank", 2}}}},
                    {"country", "us"},
                    {"keyword", "sleep"},
                    {"results", 200},
                    {"top_apps", {{{"developer", "D"}, {"keyword_in_name", true}, {"name", "A"},
                                   {"rank", 1}, {"rating", 4.5}, {"ratings", 10}}}}}},
        {.name = "keyword_on_day without apps",
         .tool = "keyword_on_day",
         .args = {{"app", 1}, {"keyword", "sleep"}, {"day", " 2026-12-01 "}},
         .answers = {{"keywords", keyword_table()}, {"keyword.day", {{"apps", json::array()}}}},
         .sent = {{"keywords", us_table}, {"keyword.day", {{"day", "2026-12-01"}, {"query", 901}}}},
         .refusal = "Velmora has no answer for \"sleep\" on 2026-12-01. Use keyword_history to see "
                    "the checked days."},
        {.name = "keyword_on_day",
         .tool = "keyword_on_day",
         .args = {{"app", 1}, {"keyword", "sleep"}, {"day", "2026-12-01"}},
         .answers = {{"keywords", keyword_table()},
                     {"keyword.day", {{"day", "2026-12-01"}, {"total", 2},
                                      {"apps", {{{"name", "A"}, {"developer", "D"}}, {{"name", "B"}}}}}}},
         .sent = {{"keywords", us_table}, {"keyword.day", nullptr}},
         .answer = {{"apps", {{{"developer", "D"}, {"name", "A"}, {"rank", 1}},
                              {{"developer", nullptr}, {"name", "B"}, {"rank", 2}}}},
                    {"day", "2026-12-01"},
                    {"keyword", "sleep"},
                    {"results", 2}}},
    };
    // No case above lists a notice, and the runner compares that list each time, so these reads
    // are also shown to announce nothing.
    testing::run_tool_cases(cases);
}

// Bad input is refused before an engine call other than `library`: 101 keywords, `usa` as the only
// country, or a note with neither keyword nor day. One untracked keyword refuses the whole
// removal, so `sleep` stays although it was found beside `focus`.
TEST(KeywordChangeTools, ChangeAndAnnounce) {
    // Removing, copying and tagging look keywords up with no country, so one word can mean several
    // rows: `sleep` is ids 1 and 4. Limiting the removal to `DE` leaves 4, while `white noise` has
    // no `de` row and is refused before a delete is sent. set_note is narrower: it asks for `us`
    // and gets id 1 alone.
    json all{{"product", 1}};
    // The ids in `tracked` are the ones tagged afterwards, and their count goes into the notice;
    // undo 66 is passed on with it. In later cases an empty `tracked` sends no notice, and an undo
    // that is not a number, such as "x", becomes null.
    json tracked{{"tracked", {31, 32}}, {"already", {"sleep"}}, {"undo", 66}};
    // Keywords may come as a list or as text split at commas with blanks dropped, and reach the
    // engine joined by newlines. Copying skips `usa`, which is not two letters, and goes on with
    // gb and fr. A keyword note is cut from 310 to 300 characters; its save returns no undo id, so
    // the tool searches `changes`: 90 has another label, 89 another author, and 88 fits both.
    // Without such an entry the undo is null.
    const std::vector<ToolCase> cases = {
        {.name = "add_keywords",
         .tool = "add_keywords",
         .args = {{"app", 1}, {"keywords", "sleep, , white noise"}, {"tag", "Core"}},
         .answers = {{"keywords.add", tracked}},
         .sent = {{"keywords.add", {{"by", "Claude"}, {"countries", {"us"}}, {"platform", "iphone"},
                                    {"product", 1}, {"text", "sleep\nwhite noise"}}},
                  {"(apply_keyword_tags)", {{"by", "Claude"}, {"ids", {31, 32}}, {"on", true},
                                            {"product", 1}, {"tag", "Core"}}}},
         .answer = {{"added", 2}, {"already_tracked", {"sleep"}}, {"countries", {"us"}},
                    {"note", "Ranks come in at about ten a minute."}},
         .notices = {"Claude added 2 keywords to Sleep Tracker"},
         .undos = {66}},
        {.name = "add_keywords that added nothing",
         .tool = "add_keywords",
         .args = {{"app", 1}, {"keywords", {"sleep"}}, {"countries", {"DE", "Fr"}}},
         .answers = {{"keywords.add", {{"tracked", json::array()}, {"already", {"sleep"}}}}},
         .sent = {{"keywords.add", {{"by", "Claude"}, {"countries", {"de", "fr"}}, {"platform", "iphone"},
                                    {"product", 1}, {"text", "sleep"}}}},
         .check = [](const json& a) { EXPECT_EQ(a["added"], 0); }},
        {.name = "add_keywords one",
         .tool = "add_keywords",
         .args = {{"app", 1}, {"keywords", {"sleep"}}},
         .answers = {{"keywords.add", {{"tracked", {5}}, {"undo", "x"}}}},
         .sent = {{"keywords.add", nullptr}},
         .notices = {"Claude added 1 keyword to Sleep Tracker"},
         .undos = {nullptr}},
        {.name = "add_keywords too many",
         .tool = "add_keywords",
         .args = {{"app", 1}, {"keywords", json(std::vector<std::string>(101, "k"))}},
         .refusal = "Give 1 to 100 keywords."},
        {.name = "remove_keywords by country",
         .tool = "remove_keywords",
         .args = {{"app", 1}, {"keywords", {"Sleep"}}, {"countries", {"DE"}}},
         .answers = {{"keywords", keyword_table()}, {"keywords.delete", {{"undo", 70}}}},
         .sent = {{"keywords", all}, {"keywords.delete", {{"by", "Claude"}, {"ids", {4}}}}},
         .answer = {{"note", "The user can take this back in Velmora."}, {"removed", 1}},
         .notices = {"Claude removed Sleep from Sleep Tracker"},
         .undos = {70}},
        {.name = "remove_keywords nothing left",
         .tool = "remove_keywords",
         .args = {{"app", 1}, {"keywords", {"white noise"}}, {"countries", {"de"}}},
         .answers = {{"keywords", keyword_table()}},
         .sent = {{"keywords", all}},
         .refusal = "Nothing to remove."},
        {.name = "remove_keywords untracked",
         .tool = "remove_keywords",
         .args = {{"app", 1}, {"keywords", {"sleep", "focus"}}},
         .answers = {{"keywords", keyword_table()}},
         .sent = {{"keywords", all}},
         .refusal = "Not tracked: focus"},
        {.name = "copy_keywords",
         .tool = "copy_keywords",
         .args = {{"app", 1}, {"keywords", {"sleep"}}, {"countries", {"GB", "usa", "fr"}}},
         .answers = {{"keywords", keyword_table()}, {"keywords.copy", {{"tracked", {1}}}}},
         .sent = {{"keywords", all}, {"keywords.copy", {{"countries", {"gb", "fr"}}, {"ids", {1, 4}}}}},
         .answer = {{"tracked", {1}}},
         .notices = {"Claude tracked sleep in gb, fr"}},
        {.name = "copy_keywords without countries",
         .tool = "copy_keywords",
         .args = {{"app", 1}, {"keywords", {"sleep"}}, {"countries", {"usa"}}},
         .refusal = "Give at least one two letter country code."},
        {.name = "check_everything",
         .tool = "check_everything",
         .answers = {{"check.all", {{"progress", {{"total", 40}}}, {"left", 300}}}},
         .sent = {{"check.all", nullptr}},
         .answer = {{"searches", 40}, {"seconds_left", 300}, {"started", true}},
         .notices = {"Claude started a full check"}},
        {.name = "refresh_rankings sends no notice",
         .tool = "refresh_rankings",
         .args = {{"app", 1}},
         .answers = {{"check.product", json::object()}, {"checks.coverage", {{"left", 60}}}},
         .sent = {{"check.product", {{"product", 1}}}, {"checks.coverage", nullptr}},
         .answer = {{"seconds_left", 60}, {"started", true}}},
        {.name = "set_note on a keyword",
         .tool = "set_note",
         .args = {{"app", 1}, {"keyword", "sleep"}, {"text", std::string(310, 'n')}},
         .answers = {{"keywords", keyword_table()},
                     {"keyword.note", nullptr},
                     {"changes", {{{"id", 90}, {"label", "Added a keyword"}, {"by", "Claude"}},
                                  {{"id", 89}, {"label", "Changed a keyword note"}, {"by", "you"}},
                                  {{"id", 88}, {"label", "Changed a keyword note"}, {"by", "Claude"}}}}},
         .sent = {{"keywords", {{"country", "us"}, {"product", 1}}},
                  {"keyword.note", {{"by", "Claude"}, {"id", 1}, {"note", std::string(300, 'n')}}},
                  {"changes", nullptr}},
         .answer = {{"saved", true}},
         .notices = {"Claude wrote a note for Sleep Tracker"},
         .undos = {88}},
        {.name = "set_note on a day names the keyword",
         .tool = "set_note",
         .args = {{"app", 1}, {"keyword", "sleep"}, {"day", "2026-12-01"}, {"text", "launch"}},
         .answers = {{"keywords", keyword_table()}, {"note.add", nullptr}},
         .sent = {{"keywords", nullptr},
                  {"note.add", {{"by", "Claude"}, {"day", "2026-12-01"}, {"keyword", 501},
                                {"product", 1}, {"text", "launch"}}},
                  {"changes", nullptr}},
         .notices = {"Claude wrote a note for Sleep Tracker"},
         .undos = {nullptr}},
        {.name = "set_note with neither",
         .tool = "set_note",
         .args = {{"app", 1}, {"text", "x"}},
         .refusal = "Give a `keyword`, a `day`, or both."},
        {.name = "manage_tags off",
         .tool = "manage_tags",
         .args = {{"app", 1}, {"keywords", {"sleep"}}, {"tag", " Core "}, {"remove", true}},
         .answers = {{"keywords", keyword_table()}},
         .sent = {{"keywords", all},
                  {"(apply_keyword_tags)", {{"by", "Claude"}, {"ids", {1, 4}}, {"on", false},
                                            {"product", 1}, {"tag", "Core"}}}},
         .answer = {{"saved", true}},
         .notices = {"Claude changed the tag Core"},
         .undos = {77}},
    };
    // The runner switches ai_remove on, which is off by default, so remove_keywords can run here.
    // It also expects a `library` event right after each change notice.
    testing::run_tool_cases(cases);
}

// Adding and tagging are two separate steps with no rollback: when the second fails, the first
// stands.
TEST(KeywordChangeTools, StorageFailureKeepsTheKeywordsAndSendsNoNotice) {
    // `sent` ends with the tag call, so a later `keywords.delete` to undo the adding would fail
    // the case. `notices` is left empty and is still compared, which shows that the notice waits
    // for the tagging to succeed.
    ToolCase c{.name = "tag fails",
               .tool = "add_keywords",
               .args = {{"app", 1}, {"keywords", {"a"}}, {"tag", "T"}},
               .answers = {{"keywords.add", {{"tracked", {5}}}}},
               .sent = {{"keywords.add", nullptr}, {"(apply_keyword_tags)", nullptr}},
               .refusal = "not found"};
    testing::run_tool_cases({c}, [](testing::FakeHost& h) {
        // The storage error's text is expected to reach the client unchanged, as the refusal
        // above.
        h.storage_answer = std::unexpected(std::string("not found"));
    });
}

}  // namespace
}  // namespace velmora::mcp
