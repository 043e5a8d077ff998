// The AI tools against the real engine: the data folder is the one the several_days golden
// script makes (six days of checks through this command with the fake store), and each tool is
// called as an AI client calls it, through `tools/call` and the engine API's dispatcher.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "session.hpp"
#include "support/forwarding_host.hpp"
#include "velmora/engine/host/update_settings.hpp"
#include "velmora/mcp/server/engine_host.hpp"
#include "velmora/mcp/tools/catalogue.hpp"
#include "velmora/mcp/tools/tool_call.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::api_tool {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The build passes the folder in as a macro. A script is a pair of files there, NAME.in with the
// requests and NAME.fake with the scripted answers.
const fs::path kGolden = VELMORA_GOLDEN_DIR;
// The last day of several_days: the tools run on that day, with that day's store.
constexpr std::string_view kLastDay = "1772791200";

// Builds the words of a real command line: data folder and time zone, then the caller's options,
// then the repl command. The zone is fixed at UTC because the expected answers name calendar days;
// Session::open sets it for the whole process.
std::expected<CommandLine, std::string> command_line(const fs::path& data,
                                                     const std::vector<std::string>& options) {
    std::vector<std::string> words = {"--data", data.string(), "--tz", "UTC"};
    words.insert(words.end(), options.begin(), options.end());
    words.push_back("repl");
    // The views point into the strings of words, so they are made once that list is complete: a
    // later push_back could move the strings and leave the views dangling.
    std::vector<std::string_view> views(words.begin(), words.end());
    return parse_command_line(views);
}

// Runs a golden script on `data` as run_golden.cmake does: each "#! OPTIONS" line starts a run
// of its own on the same folder.
void run_golden_script(const std::string& name, const fs::path& data) {
    std::ifstream in(kGolden / (name + ".in"));
    // A failed ASSERT returns from this function alone, so the caller has to look at HasFailure
    // before it goes on.
    ASSERT_TRUE(in) << name;
    const std::string fake = "fake:" + (kGolden / (name + ".fake")).string();
    // One entry a run, in file order: the options of its "#!" line, and the request lines up to
    // the next one, joined as input for run_repl.
    std::vector<std::pair<std::vector<std::string>, std::string>> runs;
    std::string line;
    while (std::getline(in, line)) {
        // Only "#!" is special here. A plain "#" line is copied with the requests, and run_repl
        // passes over it.
        if (line.starts_with("#!")) {
            // Store and service both answer from the script's own .fake file; the words of the
            // "#!" line are added after these.
            std::vector<std::string> options = {"--store", fake, "--service", fake};
            std::istringstream words(line.substr(2));
            for (std::string word; words >> word;) {
                // Puts the folder in place of the first $GOLDEN in a word, which is seven
                // characters long: fake:$GOLDEN/x.fake becomes "fake:", the folder and "/x.fake".
                // This comes after the line is split at blanks, so a folder with a blank in its
                // name stays one option.
                if (auto at = word.find("$GOLDEN"); at != std::string::npos)
                    word.replace(at, 7, kGolden.string());
                options.push_back(word);
            }
            runs.push_back({options, ""});
        } else if (!runs.empty()) {
            // getline took the line end off and run_repl reads line by line, so it is put back.
            // Lines ahead of the first "#!" belong to no run and are dropped.
            runs.back().second += line + "\n";
        }
    }
    // A script without a "#!" line would otherwise run nothing and pass.
    ASSERT_FALSE(runs.empty()) << name;
    for (const auto& [options, requests] : runs) {
        auto parsed = command_line(data, options);
        ASSERT_TRUE(parsed) << parsed.error();
        // The session lives for one pass of the loop, so its engine is stopped before the next run
        // opens the same folder and goes on from what this one stored.
        auto session = Session::open(*parsed);
        ASSERT_TRUE(session) << session.error().text;
        std::istringstream requests_in(requests);
        std::ostringstream answers;
        // run_repl answers 0 at the end of its input, whatever the single answers were. The
        // answers are not compared here; the tests work on what the runs leave in the folder.
        ASSERT_EQ(run_repl(**session, requests_in, answers), 0);
    }
}

// The folder several_days leaves, made once for the whole program.
const fs::path& several_days_folder() {
    // Static, so that it lasts until the program ends and each test can copy from it. The lambda
    // below can use it without a capture for the same reason.
    static testing::TempDir dir;
    static const bool made = [] {
        run_golden_script("several_days", dir / "data");
        // HasFailure speaks for the test now running. This function therefore has to be called
        // inside a test, and before other checks have failed, or their failures would count as the
        // script's.
        return !::testing::Test::HasFailure();
    }();
    // The script is not tried again after a failure. Checking the remembered result on each call
    // makes later tests fail too, instead of working on a half-made folder.
    EXPECT_TRUE(made) << "the golden script did not run";
    return dir.path();
}

// The app's own host for the engine, keeping the change notices the tools send.
class NoticeKeepingHost final : public mcp::testing::ForwardingHost {
  public:
    using ForwardingHost::ForwardingHost;

    // The text is the client's name and the action with a blank between. undo is the id under
    // which the change can be taken back, unset when the notice gives none.
    struct Notice {
        std::string text;
        std::optional<std::int64_t> undo;
    };
    // In the order they were sent; run empties the list before each call.
    std::vector<Notice> notices;

    // Keeps copies, since the views need not outlast the call, and then passes the notice on so
    // that the wrapped host still gets it.
    void emit_ai_change(std::string_view client, std::string_view action,
                        std::optional<std::int64_t> undo) override {
        notices.push_back({std::string(client) + " " + std::string(action), undo});
        ForwardingHost::emit_ai_change(client, action, undo);
    }
};

// One tool call and what its rules make of the engine's answers.
struct EngineCase {
    // The tables set these members by designated initializers, so a row must name them in this
    // order, and a member it leaves out takes its default.
    std::string tool;
    // An empty object rather than null, so that a tool without arguments is still called with an
    // arguments object.
    json args = json::object();
    // The whole answer, unless null, ...
    json answer = nullptr;
    // ... or the refusal, when not empty.
    std::string refusal = {};
    // Further checks of the answer.
    std::function<void(const json&)> check = {};
    // The change notices the call sends.
    std::vector<std::string> notices = {};
};

// The texts of a list of objects' `member`.
std::vector<json> each(const json& list, const std::string& member) {
    // Gives one entry per element. Where an element lacks the member a null goes in, so that
    // positions still match the rows.
    std::vector<json> out;
    for (const auto& e : list)
        out.push_back(e.value(member, json()));
    return out;
}

// A copy of the several_days folder, opened on its last day with the store of ai_tools.fake
// (what the tools' own searches, page reads and suggestions fetch) and every group of tools
// allowed.
class ToolsOnTheEngine : public ::testing::Test {
  protected:
    void SetUp() override {
        const fs::path& made = several_days_folder();
        // A failed assertion in the golden run ended only its own function. It is caught here,
        // before a half-made folder is copied.
        ASSERT_FALSE(HasFailure());
        // Each test gets its own copy, because the change table alters the data and the shared
        // folder must stay as the script left it.
        fs::copy(made / "data", dir_ / "data", fs::copy_options::recursive);
        // This file lies next to the golden folder, not in it. The six days themselves were made
        // with several_days.fake.
        const std::string store = "fake:" + (kGolden.parent_path() / "ai_tools.fake").string();
        // The clock stands still on the last day and no option asks for source workers, so work
        // that a tool queues stays queued. The expected answers rely on that: a country still in
        // the queue, a list being read, a full check with nothing done. The offline service leaves
        // the engine without a service client.
        auto line = command_line(dir_ / "data", {"--store", store, "--service", "offline", "--now",
                                                 std::string(kLastDay)});
        ASSERT_TRUE(line) << line.error();
        auto opened = Session::open(*line);
        ASSERT_TRUE(opened) << opened.error().text;
        session_ = std::move(*opened);
        // Set through the engine itself, before the first tool call; the change table uses tools
        // that write as well as tools that remove.
        ASSERT_TRUE(engine::update_settings(session_->engine(),
                                            json{{"aiWrite", true}, {"aiRemove", true}}));
        // Not an owner: the session owns the engine and outlives the host.
        std::shared_ptr<engine::Engine> engine(std::shared_ptr<void>(), &session_->engine());
        // The recording host wraps the app's own one, so calls take their usual path and the
        // notices are noted on the way.
        host_ = std::make_shared<NoticeKeepingHost>(mcp::engine_tool_host(engine));
    }

    // One `tools/call` as the client "Claude" makes it: the answer, or the failure text.
    core::Result<json, std::string> call(const std::string& tool, const json& args) {
        // The session list is new for each call while host_ is shared. What a later call needs
        // from an earlier one, such as a search's found number, must therefore not depend on the
        // session list.
        mcp::McpState state{host_, std::make_shared<mcp::SessionList>()};
        // Two kinds of failure become one here: a request that tools_call turns down has no result
        // at all, while a tool that refuses gives a result with isError set and its reason as the
        // text.
        auto result = mcp::tools_call(json{{"name", tool}, {"arguments", args}}, "Claude", state);
        if (!result)
            return std::unexpected(result.error());
        const std::string text = (*result)["content"][0]["text"];
        // Indexing a json object that is not const adds a null for an absent key, and null does
        // not equal true, so a result without isError counts as a success.
        if ((*result)["isError"] == true)
            return std::unexpected(text);
        // The answer is JSON text inside the first content item. Text that does not parse throws,
        // which fails the test.
        return json::parse(text);
    }

    // Runs the rows in order on one engine, so that a row sees what earlier ones changed. An
    // ASSERT ends the whole run when a call succeeds or fails against the plan, because later rows
    // may build on it; an EXPECT lets the run go on.
    void run(const std::vector<EngineCase>& cases) {
        for (const auto& c : cases) {
            // Adds the tool and its arguments to each failure reported below, also to those raised
            // inside a check.
            SCOPED_TRACE(c.tool + " " + c.args.dump());
            host_->notices.clear();
            auto answer = call(c.tool, c.args);
            if (!c.refusal.empty()) {
                ASSERT_FALSE(answer) << answer->dump();
                // Compared word for word, since this text is what the client gets to read.
                EXPECT_EQ(answer.error(), c.refusal);
            } else {
                ASSERT_TRUE(answer) << answer.error();
                // null, the default, means that the whole answer is not compared, which leaves the
                // row to its check.
                if (!c.answer.is_null()) {
                    EXPECT_EQ(*answer, c.answer) << answer->dump();
                }
                // An ASSERT inside a check returns from that lambda alone: the notices below are
                // still compared and the next row still runs.
                if (c.check)
                    c.check(*answer);
            }
            std::vector<std::string> notices;
            for (const auto& n : host_->notices) {
                notices.push_back(n.text);
                // An undo id in a notice names an entry the user can take back.
                if (n.undo) {
                    EXPECT_TRUE(undo_listed(*n.undo)) << n.text << ": " << *n.undo;
                }
            }
            // Compared after reads and refusals as well: a row that lists no notices demands that
            // the call sent none. Order and number count too.
            EXPECT_EQ(notices, c.notices);
        }
    }

    // Looks the id up through the engine's changes operation instead of a tool, so a notice is
    // held against what the engine itself lists. A failed call counts as not listed.
    bool undo_listed(std::int64_t id) {
        auto changes = session_->call("changes", nullptr);
        if (!changes)
            return false;
        // An entry without an id reads as null, which equals no number.
        for (const auto& entry : *changes)
            if (entry.value("id", json()) == id)
                return true;
        return false;
    }

    // Members are destroyed in reverse order: first the host, whose engine pointer does not own,
    // then the session, which stops the engine, and the folder last.
    testing::TempDir dir_;
    std::unique_ptr<Session> session_;
    std::shared_ptr<NoticeKeepingHost> host_;
};

// A store page as list_apps shows it. The store id is text and is not the app's id in the engine,
// which is 1.
const json kFocusTimer{{"category", "Productivity"},
                       {"developer", "Calm Tools"},
                       {"name", "Focus Timer"},
                       {"store_id", "5000001"}};
// Competitors are numbered apart from apps: this one is competitor 1 of app 1, and becomes app 2
// when the change table adds it as an app of its own.
const json kDeepWork{{"category", "Productivity"},
                     {"developer", "Quiet Co"},
                     {"name", "Deep Work"},
                     {"store_id", "6000001"}};

// The tools that only read, on the six days: one app (Focus Timer) with one competitor (Deep
// Work) and three keywords in the US, checked every day.
std::vector<EngineCase> read_cases() {
    // What the tools write for a rank of 0. The checks capture it by value because they run after
    // this function has returned.
    const json not_in = "not in the results";
    // The order matters in places: keyword_starters lists suggestions that the suggest_keywords
    // row before it fetched, so rows cannot be moved freely.
    return {
        {.tool = "list_apps",
         .answer = {{"apps",
                     {{{"about", ""},
                       {"app_store", kFocusTimer},
                       {"competitors",
                        {{{"app_store", kDeepWork}, {"id", 1}, {"name", "Deep Work"}}}},
                       {"countries", {"us"}},
                       {"google_play", nullptr},
                       {"id", 1},
                       {"keywords", 3},
                       {"kind", "app"},
                       {"name", "Focus Timer"},
                       {"paused", false}}}}}},
        // Day 3 against day 6: "focus timer" is first again, "study timer" is back in the
        // results.
        {.tool = "get_overview",
         .args = {{"days", 3}},
         .answer = {{"competitors", json::array()},
                    {"days", 3},
                    {"down", json::array()},
                    {"entered_top_10",
                     {{{"app", "Focus Timer"},
                       {"before", nullptr},
                       {"country", "us"},
                       {"keyword", "study timer"},
                       {"now", 1}}}},
                    {"left_the_results", json::array()},
                    {"left_top_10", json::array()},
                    {"up",
                     {{{"app", "Focus Timer"},
                       {"before", 2},
                       {"country", "us"},
                       {"keyword", "focus timer"},
                       {"now", 1}}}}}},
        {.tool = "list_keywords",
         .args = {{"app", 1}},
         .check =
             [](const json& a) {
                 // The call names no country, and the app is checked in just this one.
                 EXPECT_EQ(a["country"], "us");
                 EXPECT_EQ(a["total"], 3);
                 // All three rows fit in one answer, so there is no next page to ask for.
                 EXPECT_EQ(a["next_offset"], nullptr);
                 const auto& rows = a["rows"];
                 // ASSERT, because the lines below index into the rows.
                 ASSERT_EQ(rows.size(), 3u);
                 EXPECT_EQ(each(rows, "keyword"),
                           (std::vector<json>{"pomodoro", "focus timer", "study timer"}));
                 EXPECT_EQ(each(rows, "rank"), (std::vector<json>{2, 1, 1}));
                 // A positive change is a climb: "focus timer" was at 2 the day before and is at 1
                 // now, so 2 - 1 = 1. The other two kept their places.
                 EXPECT_EQ(each(rows, "change"), (std::vector<json>{0, 1, 0}));
                 EXPECT_EQ(each(rows, "results"), (std::vector<json>{3, 3, 1}));
                 EXPECT_EQ(each(rows, "difficulty"), (std::vector<json>{0, 2, 0}));
                 // These came from the golden script. A keyword added through a tool carries the
                 // client's name instead, as the change table shows.
                 EXPECT_EQ(each(rows, "added_by"), (std::vector<json>{"you", "you", "you"}));
                 // The first apps are the names of the answer's app ids.
                 EXPECT_EQ(rows[0]["first_apps"], (json{"Tomato", "Focus Timer", "Deep Work"}));
                 // One text in braces makes a json array of one, not a plain text, and that is the
                 // shape the tool answers.
                 EXPECT_EQ(rows[2]["first_apps"], (json{"Focus Timer"}));
                 EXPECT_EQ(rows[0]["popularity"], nullptr);  // not known yet
                 EXPECT_EQ(rows[0]["tags"], json::array());
             }},
        {.tool = "list_keywords",
         .args = {{"app", 1}, {"offset", 1}, {"limit", 1}},
         .check =
             [](const json& a) {
                 // The total counts the keywords before paging. next_offset is where the next page
                 // starts: offset 1 plus limit 1 is 2, and one row is still left there.
                 EXPECT_EQ(a["total"], 3);
                 EXPECT_EQ(a["next_offset"], 2);
                 ASSERT_EQ(a["rows"].size(), 1u);
                 EXPECT_EQ(a["rows"][0]["keyword"], "focus timer");
             }},
        {.tool = "keyword_history",
         .args = {{"app", 1}, {"keyword", "Focus Timer"}, {"days", 7}},
         .answer = {{"best", {{"day", "2026-03-06"}, {"rank", 1}}},
                    {"country", "us"},
                    {"events", json::array()},
                    {"first_check", "2026-03-01"},
                    {"from", "2026-02-28"},
                    {"keyword", "focus timer"},
                    {"ranks",
                     {{{"app", "Focus Timer"}, {"days", {nullptr, 1, 1, 2, 2, 2, 1}}},
                      {{"app", "Deep Work"}, {"days", {nullptr, 2, 2, 1, 1, 1, 2}}}}},
                    {"to", "2026-03-06"}}},
        // Day 3's search answered nothing: a 0 of the engine is "not in the results".
        {.tool = "keyword_history",
         .args = {{"app", 1}, {"keyword", "study timer"}, {"days", 7}},
         .check =
             [not_in](const json& a) {
                 // Seven days ending on day 6 start one day before the first check, so the first
                 // entry is null. Day 3 is therefore the fourth entry, the one with the empty
                 // search.
                 EXPECT_EQ(a["ranks"][0]["days"], (json{nullptr, 1, 1, not_in, 1, 1, 1}));
                 // The competitor came up on none of the six checked days, yet the day before them
                 // stays null: a day without a check and a check without the app are told apart.
                 EXPECT_EQ(a["ranks"][1]["days"],
                           (json{nullptr, not_in, not_in, not_in, not_in, not_in, not_in}));
             }},
        {.tool = "keyword_countries",
         .args = {{"app", 1}, {"keyword", "pomodoro"}},
         .check =
             [](const json& a) {
                 EXPECT_EQ(a["keyword"], "pomodoro");
                 EXPECT_EQ(a["country"], "us");
                 // The same second as kLastDay, when the script's last check ran.
                 EXPECT_EQ(a["checked"], 1772791200);
                 EXPECT_EQ(a["results"], 3);
                 // The outer list holds one object, as the app is checked in one country. Rank 2
                 // agrees with list_keywords.
                 EXPECT_EQ(a["countries"], (json{{{"country", "us"},
                                                  {"difficulty", 0},
                                                  {"popularity", nullptr},
                                                  {"rank", 2}}}));
                 EXPECT_EQ(each(a["top_apps"], "name"),
                           (std::vector<json>{"Tomato", "Focus Timer", "Deep Work"}));
                 EXPECT_EQ(each(a["top_apps"], "developer"),
                           (std::vector<json>{"Red Apps", "Calm Tools", "Quiet Co"}));
                 // The three lists are read by position: place 1 is Tomato by Red Apps, place 2
                 // Focus Timer by Calm Tools, place 3 Deep Work by Quiet Co.
                 EXPECT_EQ(each(a["top_apps"], "rank"), (std::vector<json>{1, 2, 3}));
             }},
        {.tool = "keyword_on_day",
         .args = {{"app", 1}, {"keyword", "pomodoro"}, {"day", "2026-03-05"}},
         .answer = {{"apps",
                     {{{"developer", "Red Apps"}, {"name", "Tomato"}, {"rank", 1}},
                      {{"developer", "Calm Tools"}, {"name", "Focus Timer"}, {"rank", 2}},
                      {{"developer", "Quiet Co"}, {"name", "Deep Work"}, {"rank", 3}}}},
                    {"day", "2026-03-05"},
                    {"keyword", "pomodoro"},
                    {"results", 3}}},
        // Day 4's search of "pomodoro" timed out: no answer that day.
        {.tool = "keyword_on_day",
         .args = {{"app", 1}, {"keyword", "pomodoro"}, {"day", "2026-03-04"}},
         .refusal = "Velmora has no answer for \"pomodoro\" on 2026-03-04. Use keyword_history "
                    "to see the checked days."},
        {.tool = "rank_spread",
         .check =
             [](const json& a) {
                 // The ranks 2, 1 and 1 are sorted into groups: two at place 1 and one in places 2
                 // to 10, which adds up to the 3 keywords.
                 EXPECT_EQ(a["apps"], (json{{{"app", "Focus Timer"},
                                             {"at_1", 2},
                                             {"below_10", 0},
                                             {"countries", 1},
                                             {"keywords", 3},
                                             {"not_checked", 0},
                                             {"not_in_results", 0},
                                             {"places_2_to_10", 1}}}));
             }},
        {.tool = "app_timeline",
         .args = {{"app", 1}, {"days", 30}},
         .answer = {{"app", "Focus Timer"},
                    {"events",
                     {{{"about", nullptr},
                       {"country", "us"},
                       {"day", "2026-03-06"},
                       {"kind", "rating"},
                       {"text", "Average in United States went from 4.62 to 4.30"}}}}}},
        {.tool = "check_status",
         .answer = {{"checking", false},
                    {"done", 3},
                    {"failed", 0},
                    {"failed_searches", json::array()},
                    {"online", true},
                    {"paused", false},
                    {"seconds_left", 0},
                    {"total", 3}}},
        {.tool = "research_keyword",
         .args = {{"keyword", " focus timer "}, {"country", "US"}},
         .check =
             [](const json& a) {
                 // The answer shows the cleaned forms: " focus timer " has lost its outer blanks
                 // and "US" has become "us".
                 EXPECT_EQ(a["keyword"], "focus timer");
                 EXPECT_EQ(a["country"], "us");
                 // The same difficulty and number of results as list_keywords gives for this
                 // keyword.
                 EXPECT_EQ(a["difficulty"], 2);
                 EXPECT_EQ(a["results"], 3);
                 EXPECT_EQ(a["popularity"], nullptr);
                 EXPECT_EQ(a["suggestions"], json::array());
                 ASSERT_EQ(a["top_apps"].size(), 3u);
                 EXPECT_EQ(a["top_apps"][0], (json{{"developer", "Calm Tools"},
                                                   {"keyword_in_name", true},
                                                   {"name", "Focus Timer"},
                                                   {"rank", 1},
                                                   {"rating", nullptr},
                                                   {"ratings", nullptr}}));
                 // Deep Work is second in the results although its name does not hold "focus
                 // timer".
                 EXPECT_EQ(a["top_apps"][1]["keyword_in_name"], false);
             }},
        {.tool = "suggest_keywords",
         .args = {{"start", "focus"}, {"country", "us"}},
         .answer = {{"suggestions", {"focus timer", "focus music", "focus keeper"}}}},
        {.tool = "ranked_keywords",
         .args = {{"app", 1}},
         .check =
             [](const json& a) {
                 EXPECT_EQ(a["still_reading"], false);
                 // The candidates match the words of the competitor's name, singly and together.
                 EXPECT_EQ(each(a["rows"], "keyword"),
                           (std::vector<json>{"deep", "deep work", "work"}));
                 for (const auto& row : a["rows"]) {
                     EXPECT_EQ(row["why"], (json{"text"}));
                     // None of the three is a tracked keyword, so neither app has a rank. This
                     // text is not the same as not_in, which tells of a search that was made.
                     EXPECT_EQ(row["ranks"], (json{{"Deep Work", "not checked"},
                                                   {"Focus Timer", "not checked"}}));
                 }
             }},
        {.tool = "ranked_keywords",
         .args = {{"app", 1}, {"why", "rivals"}},
         .check = [](const json& a) { EXPECT_EQ(a["rows"], json::array()); }},
        {.tool = "competitor_keywords",
         .args = {{"app", 1}, {"competitor", 1}},
         .check =
             [not_in](const json& a) {
                 EXPECT_EQ(a["total"], 3);
                 // In alphabetical order, while list_keywords gives the same three in another
                 // order. The ranks below follow this one.
                 EXPECT_EQ(each(a["rows"], "keyword"),
                           (std::vector<json>{"focus timer", "pomodoro", "study timer"}));
                 EXPECT_EQ(each(a["rows"], "yours"), (std::vector<json>{1, 2, 1}));
                 // The competitor's name is itself the key of its column, so this check has to
                 // change with the name.
                 EXPECT_EQ(each(a["rows"], "Deep Work"), (std::vector<json>{2, 3, not_in}));
                 EXPECT_EQ(each(a["rows"], "tracked"), (std::vector<json>{true, true, true}));
             }},
        {.tool = "compare_countries",
         .args = {{"keyword", "focus timer"}, {"countries", {"us", "DE"}}},
         .check =
             [](const json& a) {
                 // One entry a country, in the order asked for, with "DE" answered as "de".
                 ASSERT_EQ(a["countries"].size(), 2u);
                 const auto& us = a["countries"][0];
                 EXPECT_EQ(us["country"], "us");
                 // The US search is already stored, so it is answered at once and nothing is
                 // queued for it.
                 EXPECT_EQ(us["in_the_queue"], false);
                 EXPECT_EQ(us["results"], 3);
                 EXPECT_EQ(us["difficulty"], 2);
                 EXPECT_EQ(each(us["top_apps"], "name"),
                           (std::vector<json>{"Focus Timer", "Deep Work", "Tomato"}));
                 // Never searched in Germany: its search is queued.
                 EXPECT_EQ(a["countries"][1], (json{{"country", "de"},
                                                    {"difficulty", nullptr},
                                                    {"in_the_queue", true},
                                                    {"popularity", nullptr},
                                                    {"results", nullptr},
                                                    {"top_apps", json::array()}}));
             }},
        {.tool = "popular_searches",
         .args = {{"country", "US"}},
         .refusal = "Velmora has no Apple Ads list for this country, so there is no popularity "
                    "to show."},
        {.tool = "keyword_starters",
         .args = {{"app", 1}},
         .answer = {{"app", "Focus Timer"},
                    {"starters",
                     {{{"from", "name"}, {"text", "focus timer"}},
                      {{"from", "name"}, {"text", "focus"}},
                      {{"from", "name"}, {"text", "timer"}},
                      // the store's suggestions that suggest_keywords read above
                      {{"from", "store"}, {"text", "focus music"}},
                      {{"from", "store"}, {"text", "focus keeper"}}}}}},
        {.tool = "search_apps",
         .args = {{"text", "focus timer"}, {"country", "us"}},
         .check =
             [](const json& a) {
                 ASSERT_EQ(a["apps"].size(), 3u);
                 EXPECT_EQ(each(a["apps"], "name"),
                           (std::vector<json>{"Focus Timer", "Deep Work", "Tomato"}));
                 // A found number is a handle for add_app and link_store, not a place in the
                 // answer: the search for "tomato" in the change table answers a single app, with
                 // number 3.
                 EXPECT_EQ(each(a["apps"], "found"), (std::vector<json>{1, 2, 3}));
                 // Deep Work is tracked as a competitor only, and that does not count as being
                 // here already.
                 EXPECT_EQ(each(a["apps"], "already_here"),
                           (std::vector<json>{true, false, false}));
                 EXPECT_EQ(a["apps"][0]["store"], "ios");
                 EXPECT_EQ(a["apps"][0]["developer"], "Calm Tools");
             }},
        {.tool = "store_page",
         .args = {{"app", 1}},
         .check =
             [](const json& a) {
                 // The app's own page comes first and its competitor's follows.
                 ASSERT_EQ(a["pages"].size(), 2u);
                 const auto& own = a["pages"][0];
                 EXPECT_EQ(own["app"], "Focus Timer");
                 // null marks the app itself. For a competitor this is the id that other tools
                 // take as their competitor argument.
                 EXPECT_EQ(own["competitor"], nullptr);
                 EXPECT_EQ(own["rating"], 4.3);  // day 6's page
                 EXPECT_EQ(own["ratings"], 1200);
                 EXPECT_EQ(own["ahead_of_you_on"], 0);
                 EXPECT_EQ(own["new_ratings_30_days"], 0);
                 const auto& rival = a["pages"][1];
                 EXPECT_EQ(rival["app"], "Deep Work");
                 EXPECT_EQ(rival["competitor"], 1);
                 EXPECT_EQ(rival["rating"], 4.48);
                 EXPECT_EQ(rival["ahead_of_you_on"], 2);
             }},
        {.tool = "similar_apps",
         .args = {{"app", 1}},
         .answer = {{"next_to",
                     {{{"app", "Focus Timer"}, {"similar", json::array()}},
                      {{"app", "Deep Work"}, {"similar", json::array()}}}}}},
        {.tool = "page_changes",
         .args = {{"app", 1}, {"competitor", 1}},
         .answer = {{"app", "Deep Work"}, {"changes", json::array()}}},
        {.tool = "compare_stores",
         .args = {{"app", 1}},
         .refusal = "\"Focus Timer\" needs both an App Store and a Google Play page. Link the "
                    "missing one with link_store."},
        {.tool = "play_ranks",
         .args = {{"app", 1}},
         .refusal = "\"Focus Timer\" has no Google Play page. Link it with link_store."},
        {.tool = "chart_positions",
         .args = {{"app", 1}},
         .check =
             [](const json& a) {
                 EXPECT_EQ(a["app"], "Focus Timer");
                 EXPECT_EQ(a["category"], "Productivity");
                 ASSERT_EQ(a["countries"].size(), 1u);
                 const auto& us = a["countries"][0];
                 EXPECT_EQ(us["country"], "us");
                 EXPECT_EQ(us["checked"], true);
                 // The places come from two lists: the app leads the free one and is second in the
                 // grossing one, as the top_charts rows show again.
                 EXPECT_EQ(us["free"], 1);
                 EXPECT_EQ(us["grossing"], 2);
                 // null while checked stays true: the paid list was not read, but the other two
                 // were.
                 EXPECT_EQ(us["paid"], nullptr);
             }},
        {.tool = "top_charts",
         .args = {{"country", "US"}, {"category", "6007"}},
         .answer = {{"apps",
                     {{{"app_store_id", "5000001"},
                       {"developer", "Calm Tools"},
                       {"name", "Focus Timer"},
                       {"place", 1},
                       {"ratings", 1200}},
                      {{"app_store_id", "6000001"},
                       {"developer", "Quiet Co"},
                       {"name", "Deep Work"},
                       {"place", 2},
                       {"ratings", 800}}}},
                    {"category", "6007"},
                    {"country", "us"},
                    {"kind", "free"},
                    {"median_ratings", 1200},
                    {"read_at", 1772791200}}},
        {.tool = "top_charts",
         .args = {{"country", "us"}, {"category", "6007"}, {"kind", "grossing"}},
         .check =
             [](const json& a) {
                 // The reverse of the free list's order, which shows that kind really picks the
                 // list.
                 EXPECT_EQ(each(a["apps"], "name"),
                           (std::vector<json>{"Deep Work", "Focus Timer"}));
             }},
        // The paid list was never read: the first ask queues its reading.
        {.tool = "top_charts",
         .args = {{"country", "us"}, {"category", "6007"}, {"kind", "paid"}},
         .refusal = "The list is being read now. Ask again in a few seconds."},
        {.tool = "top_charts",
         .args = {{"country", "us"}, {"category", "6007"}, {"movers", true}},
         .check =
             [](const json& a) {
                 // Both end days count, so day 1 to day 6 makes six readings.
                 EXPECT_EQ(a["days_read"], 6);
                 EXPECT_EQ(a["from"], "2026-03-01");
                 EXPECT_EQ(a["to"], "2026-03-06");
                 EXPECT_EQ(a["climbed"], json::array());  // the same places every day
             }},
        {.tool = "app_ratings",
         .args = {{"app", 1}},
         .answer = {{"app", "Focus Timer"},
                    {"countries",
                     {{{"average", 4.3}, {"country", "us"}, {"new", 0}, {"ratings", 1200}}}},
                    {"stars_5_to_1", nullptr},
                    {"total", 1200}}},
        {.tool = "app_reviews",
         .args = {{"app", 1}},
         .answer = {{"app", "Focus Timer"},
                    {"average", 5.0},
                    {"reviews",
                     {{{"country", "us"},
                       {"day", 1772182800},
                       {"stars", 5},
                       {"text", "Keeps me on track."},
                       {"title", "Great"},
                       {"version", nullptr}}}},
                    {"since", "2026-02-27"},
                    {"store", "ios"},
                    {"total", 1}}},
        // One competitor in a store: its object alone.
        {.tool = "app_reviews",
         .args = {{"app", 1}, {"all_competitors", true}},
         .answer = {{"app", "Deep Work"},
                    {"average", nullptr},
                    {"reviews", json::array()},
                    {"since", nullptr},
                    {"store", "ios"},
                    {"total", 0}}},
        {.tool = "review_topics",
         .args = {{"app", 1}},
         .check =
             [](const json& a) {
                 // Without a stars argument the low ones, 1 and 2, are taken. The one review read
                 // has 5 stars, so it counts in reviews_read but not in with_these_stars, and
                 // by_topic stays empty.
                 EXPECT_EQ(a["stars"], (json{1, 2}));
                 EXPECT_EQ(a["language"], "en");
                 EXPECT_EQ(a["has_topics_for_language"], true);
                 EXPECT_EQ(a["topics"].size(), 9u);
                 EXPECT_EQ(a["apps"], (json{{{"app", "Focus Timer"},
                                             {"by_topic", json::object()},
                                             {"reviews_read", 1},
                                             {"store", "ios"},
                                             {"with_these_stars", 0}},
                                            {{"app", "Deep Work"},
                                             {"by_topic", json::object()},
                                             {"reviews_read", 0},
                                             {"store", "ios"},
                                             {"with_these_stars", 0}}}));
             }},
        {.tool = "get_draft",
         .args = {{"app", 1}},
         .check =
             [](const json& a) {
                 // The call names neither store nor language. The app has an App Store page alone,
                 // so the draft is for that store.
                 EXPECT_EQ(a["store"], "ios");
                 EXPECT_EQ(a["language"], "en-US");
                 // The fields with nothing to show are null, not empty texts.
                 EXPECT_EQ(a["in_the_store_now"], (json{{"description", nullptr},
                                                        {"name", "Focus Timer"},
                                                        {"subtitle", nullptr},
                                                        {"whats_new", nullptr}}));
                 // The change table leans on this limit: a subtitle of 31 characters is refused
                 // there.
                 EXPECT_EQ(a["limits"]["subtitle"], 30);
                 EXPECT_EQ(a["waiting_suggestions"], json::array());
             }},
        {.tool = "export_csv",
         .args = {{"app", 1}, {"what", "keywords"}},
         .check =
             [](const json& a) {
                 EXPECT_EQ(a["name"], "Focus Timer keywords 2026-03-06.csv");
                 // Only the start of one row is looked for. Its numbers agree with list_keywords:
                 // rank 1, change 1, an empty field where popularity is null, difficulty 2 and 3
                 // results.
                 EXPECT_NE(a["text"].get<std::string>().find(
                               "Focus Timer,focus timer,,United States,iphone,1,1,,2,3,"),
                           std::string::npos);
             }},
        {.tool = "export_csv",
         .args = {{"app", 1}, {"what", "history"}},
         .check =
             [](const json& a) {
                 // This file name does not hold the app's name, unlike those of the two other
                 // exports.
                 EXPECT_EQ(a["name"], "Velmora history 2026-03-06.csv");
                 // Day 3's empty search is written out in words, not as 0 or an empty field.
                 EXPECT_NE(a["text"].get<std::string>().find(
                               "Focus Timer,study timer,United States,iphone,2026-03-03,"
                               "Not in results,"),
                           std::string::npos);
             }},
        {.tool = "export_csv",
         .args = {{"app", 1}, {"what", "competitors"}},
         .check =
             [](const json& a) {
                 // Named after the country, where the other two exports carry the day.
                 EXPECT_EQ(a["name"], "Focus Timer competitors us.csv");
                 // The rating is the one store_page shows, and the 800 ratings are those in the
                 // free chart.
                 EXPECT_NE(a["text"].get<std::string>().find("Deep Work,,4.48,800,"),
                           std::string::npos);
             }},
    };
}

// Some reads leave work behind, such as the queued German search, but only in this test's own copy
// of the folder.
TEST_F(ToolsOnTheEngine, ReadTheDaysOfChecks) {
    run(read_cases());
}

// The tools that change something, in order, each followed by a read that shows the change.
std::vector<EngineCase> change_cases() {
    // Answers a copy of the first row with the keyword, or null when there is none. Both returns
    // have the type json, as a deduced return type demands. The check that uses it captures it by
    // value, because it runs after this function has returned.
    auto row_of = [](const json& answer, const std::string& keyword) {
        for (const auto& row : answer["rows"])
            if (row["keyword"] == keyword)
                return row;
        return json();
    };
    // The rows are steps of one story and cannot be reordered: after rename_app the notices say
    // Focus, ids such as competitor 2 and topic 1 are made by earlier rows, and the reads expect
    // exactly what was changed before them.
    return {
        {.tool = "set_note",
         .args = {{"app", 1}, {"keyword", "pomodoro"}, {"text", "watch this"}},
         .answer = {{"saved", true}},
         .notices = {"Claude wrote a note for Focus Timer"}},
        {.tool = "set_note",
         .args = {{"app", 1}, {"keyword", "focus timer"}, {"day", "2026-03-04"}, {"text", "Sale"}},
         .answer = {{"saved", true}},
         .notices = {"Claude wrote a note for Focus Timer"}},
        {.tool = "keyword_history",
         .args = {{"app", 1}, {"keyword", "focus timer"}, {"days", 7}},
         .check =
             [](const json& a) {
                 // A note given with a day becomes an event of that day. The one given without a
                 // day shows on the keyword's own row, as the next list checks.
                 EXPECT_EQ(a["events"],
                           (json{{{"day", "2026-03-04"}, {"kind", "note"}, {"text", "Sale"}}}));
             }},
        {.tool = "manage_tags",
         .args = {{"app", 1}, {"keywords", {"pomodoro"}}, {"tag", "core"}},
         .answer = {{"saved", true}},
         .notices = {"Claude changed the tag core"}},
        {.tool = "translate_keywords",
         .args = {{"translations", {{"pomodoro", "tomato technique"}}}},
         .answer = {{"translated", 1}},
         .notices = {"Claude translated 1 keyword"}},
        {.tool = "list_keywords",
         .args = {{"app", 1}, {"tag", "CORE"}},
         .check =
             [](const json& a) {
                 // The tag was saved as "core" and the filter says "CORE", so this also checks
                 // that case does not matter in the match.
                 ASSERT_EQ(a["rows"].size(), 1u);
                 const auto& row = a["rows"][0];
                 EXPECT_EQ(row["keyword"], "pomodoro");
                 EXPECT_EQ(row["tags"], (json{"core"}));
                 EXPECT_EQ(row["note"], "watch this");
                 // Saved by translate_keywords, which was given neither an app nor a country.
                 EXPECT_EQ(row["means"], "tomato technique");
             }},
        {.tool = "add_keywords",
         .args = {{"app", 1}, {"keywords", "deep work, pomodoro"}, {"tag", "new"}},
         .answer = {{"added", 1},
                    {"already_tracked", {"pomodoro"}},
                    {"countries", {"us"}},
                    {"note", "Ranks come in at about ten a minute."}},
         .notices = {"Claude added 1 keyword to Focus Timer"}},
        {.tool = "copy_keywords",
         .args = {{"app", 1}, {"keywords", {"pomodoro"}}, {"countries", {"GB"}}},
         .check =
             [](const json& a) {
                 // The engine's answer, unchanged.
                 EXPECT_EQ(a["tracked"].size(), 1u);
                 // Empty, because pomodoro was tracked in the US alone until this call.
                 EXPECT_EQ(a["already"], json::array());
                 // Just the type is checked here. When the notice carries an undo id, run looks
                 // that one up in the list of changes.
                 EXPECT_TRUE(a["undo"].is_number_integer());
             },
         .notices = {"Claude tracked pomodoro in gb"}},
        {.tool = "remove_keywords",
         .args = {{"app", 1}, {"keywords", {"study timer"}}},
         .answer = {{"note", "The user can take this back in Velmora."}, {"removed", 1}},
         .notices = {"Claude removed study timer from Focus Timer"}},
        {.tool = "list_keywords",
         .args = {{"app", 1}},
         .check =
             [row_of](const json& a) {
                 // The US list after one keyword was added and one removed: "study timer" is gone
                 // and "deep work" stands last. add_keywords was given pomodoro too, which was
                 // already tracked and is not doubled.
                 EXPECT_EQ(each(a["rows"], "keyword"),
                           (std::vector<json>{"pomodoro", "focus timer", "deep work"}));
                 const json added = row_of(a, "deep work");
                 // No worker is running, so the new keyword's search is not made during the test
                 // and there is no rank to show.
                 EXPECT_EQ(added["rank"], "not checked");
                 EXPECT_EQ(added["added_by"], "Claude");
                 EXPECT_EQ(added["tags"], (json{"new"}));
             }},
        {.tool = "list_keywords",
         .args = {{"app", 1}, {"country", "gb"}},
         .check =
             [](const json& a) {
                 // Each country has its own list: copying one keyword to gb brought over that
                 // keyword alone.
                 EXPECT_EQ(a["country"], "gb");
                 EXPECT_EQ(each(a["rows"], "keyword"), (std::vector<json>{"pomodoro"}));
             }},
        {.tool = "add_countries",
         .args = {{"app", 1}, {"countries", {"de", "xx1"}}},
         .check = [](const json& a) { EXPECT_EQ(a["added"], (json{"de"})); },
         .notices = {"Claude added de to Focus Timer"}},
        {.tool = "remove_country",
         .args = {{"app", 1}, {"country", "DE"}},
         .answer = {{"note", "The user can take this back in Velmora."}, {"removed", "de"}},
         .notices = {"Claude stopped checking de for Focus Timer"}},
        {.tool = "rename_app",
         .args = {{"app", 1}, {"name", "Focus"}, {"about", "Study better"}},
         .answer = {{"saved", true}},
         .notices = {"Claude renamed Focus Timer to Focus"}},
        {.tool = "pause_app",
         .args = {{"app", 1}, {"paused", true}},
         .answer = {{"paused", true}},
         .notices = {"Claude paused Focus"}},
        {.tool = "list_apps",
         .check =
             [](const json& a) {
                 const auto& app = a["apps"][0];
                 EXPECT_EQ(app["name"], "Focus");
                 EXPECT_EQ(app["about"], "Study better");
                 EXPECT_EQ(app["paused"], true);
                 // gb came in through copy_keywords. de was added and then removed again, and
                 // add_countries did not take xx1, so neither is in the list.
                 EXPECT_EQ(app["countries"], (json{"us", "gb"}));
                 // A keyword counts once however many countries it is in: pomodoro in us and gb,
                 // with two more in us, makes four pairs but three keywords.
                 EXPECT_EQ(app["keywords"], 3);
             }},
        {.tool = "pause_app",
         .args = {{"app", 1}, {"paused", false}},
         .answer = {{"paused", false}},
         .notices = {"Claude resumed Focus"}},
        // A competitor found by a search, and its developer followed.
        {.tool = "search_apps",
         .args = {{"text", "tomato"}, {"country", "us"}},
         .answer = {{"apps",
                     {{{"already_here", false},
                       {"category", "Productivity"},
                       {"developer", "Red Apps"},
                       {"found", 3},
                       {"name", "Tomato"},
                       {"rating", 4.1},
                       {"ratings", 310},
                       {"store", "ios"}}}}}},
        {.tool = "add_app",
         .args = {{"found", 3}, {"competitor_of", 1}},
         .answer = {{"competitor", 2}, {"note", "Its page is read in the next minutes."}},
         .notices = {"Claude added a competitor to Focus"}},
        {.tool = "follow_developer",
         .args = {{"app", 1}, {"competitor", 2}},
         .answer = {{"following", "Red Apps"},
                    {"note",
                     "The first look only remembers their apps; alerts start from the next day."}}},
        {.tool = "follow_developer",
         .args = {{"app", 1}, {"competitor", 2}, {"follow", false}},
         .answer = {{"stopped", "Red Apps"}}},
        // The app's Google Play page, found by its package name and linked.
        {.tool = "search_apps",
         .args = {{"text", "com.calmtools.focus"}, {"country", "us"}},
         .check =
             [](const json& a) {
                 // A package name given as the search text finds the Google Play page. Its number
                 // 4 goes on from the App Store apps' 3, so a number alone tells link_store which
                 // store is meant.
                 EXPECT_EQ(a["apps"], (json{{{"already_here", false},
                                             {"category", nullptr},
                                             {"developer", "Calm Tools"},
                                             {"found", 4},
                                             {"name", "Focus Timer: Study Clock"},
                                             {"rating", 4.2},
                                             {"ratings", 95},
                                             {"store", "play"}}}));
             }},
        {.tool = "link_store",
         .args = {{"app", 1}, {"found", 4}},
         .answer = {{"linked", true},
                    {"note", "Its page is read in the next minutes."},
                    {"store", "play"}},
         .notices = {"Claude linked a store page to Focus"}},
        {.tool = "compare_stores",
         .args = {{"app", 1}},
         .check =
             [](const json& a) {
                 // The read table has this tool refusing, as no Google Play page was linked there.
                 // The app goes by its new name, while each store side keeps the name on its page.
                 EXPECT_EQ(a["app"], "Focus");
                 EXPECT_EQ(a["app_store"]["name"], "Focus Timer");
                 EXPECT_EQ(a["app_store"]["ratings"], 1200);
                 EXPECT_EQ(a["google_play"]["name"], "Focus Timer: Study Clock");
                 EXPECT_EQ(a["google_play"]["installs"], "10,000+");
                 EXPECT_EQ(a["google_play"]["subtitle_or_short_description"],
                           "Pomodoro sessions for study");
                 // Both words of "Focus Timer" are in the Google Play name too, so nothing is left
                 // over.
                 EXPECT_EQ(a["words_only_in_app_store"], json::array());
                 // Taken from "Focus Timer: Study Clock" and "Pomodoro sessions for study": in
                 // lower case and sorted, with "study" once although both texts have it, and
                 // without "focus" and "timer", which the App Store has as well.
                 EXPECT_EQ(a["words_only_in_google_play"],
                           (json{"clock", "for", "pomodoro", "sessions", "study"}));
             }},
        {.tool = "play_ranks",
         .args = {{"app", 1}},
         .refusal = "Google Play ranks are off. The user can turn them on in Settings, Checking; "
                    "it asks for their permission."},
        {.tool = "list_apps",
         .check =
             [](const json& a) {
                 const auto& app = a["apps"][0];
                 // The linked page as the app now carries it. On Google Play the store id is the
                 // package name.
                 EXPECT_EQ(app["google_play"], (json{{"category", nullptr},
                                                     {"developer", "Calm Tools"},
                                                     {"name", "Focus Timer: Study Clock"},
                                                     {"store_id", "com.calmtools.focus"}}));
                 // Tomato, added from the search, stands after Deep Work, which the next row
                 // removes by its id 1.
                 EXPECT_EQ(each(app["competitors"], "name"),
                           (std::vector<json>{"Deep Work", "Tomato"}));
             }},
        {.tool = "remove_competitor",
         .args = {{"app", 1}, {"competitor", 1}},
         .answer = {{"note", "The user can take this back in Velmora."}, {"removed", "Deep Work"}},
         .notices = {"Claude removed the competitor Deep Work from Focus"}},
        {.tool = "add_app",
         .args = {{"found", 2}},
         .answer = {{"app", 2}, {"countries", {"us"}}, {"name", "Deep Work"}},
         .notices = {"Claude added Deep Work"}},
        {.tool = "add_app", .args = {{"found", 2}}, .refusal = "This app is already in the list."},
        // A topic of the user's own, counted in the reviews already read.
        {.tool = "add_review_topic",
         .args = {{"name", "Tracking"}, {"words", "track, on track"}},
         .answer = {{"note", "Counted in review_topics from now on."}, {"topic", 1}},
         .notices = {"Claude added the review topic Tracking"}},
        {.tool = "review_topics",
         .args = {{"app", 1}, {"stars", {5}}},
         .check =
             [](const json& a) {
                 // The user's own topic is listed ahead of the built-in ones.
                 EXPECT_EQ(a["topics"][0], "Tracking");
                 EXPECT_EQ(a["apps"][0]["app"], "Focus");
                 // The review "Keeps me on track." holds both of the topic's words, "track" and
                 // "on track", and still counts once. Topics without a match do not appear.
                 EXPECT_EQ(a["apps"][0]["by_topic"], (json{{"Tracking", 1}}));
                 // The call asks for 5 stars, so the review that the default of 1 and 2 passed
                 // over is counted now.
                 EXPECT_EQ(a["apps"][0]["with_these_stars"], 1);
             }},
        {.tool = "app_reviews",
         .args = {{"app", 1}, {"topic", "tracking"}},
         .check =
             [](const json& a) {
                 // The topic was added as "Tracking" and is asked for in lower case: its name is
                 // matched without regard to case.
                 EXPECT_EQ(a["total"], 1);
                 EXPECT_EQ(each(a["reviews"], "title"), (std::vector<json>{"Great"}));
             }},
        {.tool = "app_reviews",
         .args = {{"app", 1}, {"text", "nothing like this"}},
         .check = [](const json& a) { EXPECT_EQ(a["total"], 0); }},
        {.tool = "remove_review_topic",
         .args = {{"topic", 1}},
         .answer = {{"removed", true}},
         .notices = {"Claude removed a review topic"}},
        {.tool = "app_reviews",
         .args = {{"app", 1}, {"topic", "Tracking"}},
         .refusal = "There is no topic called Tracking. Use review_topics."},
        {.tool = "save_draft",
         .args = {{"app", 1},
                  {"fields", {{"subtitle", "Study with focus"}}},
                  {"reason", "clearer"}},
         .answer = {{"note", "It waits in Velmora until the user uses it."}, {"saved", true}},
         .notices = {"Claude suggested store text for Focus"}},
        {.tool = "save_draft",
         .args = {{"app", 1}, {"fields", {{"subtitle", std::string(31, 's')}}}},
         .refusal = "`subtitle` has 31 characters, 30 are allowed."},
        {.tool = "get_draft",
         .args = {{"app", 1}},
         .check =
             [](const json& a) {
                 // Only the first save_draft shows here; the refused one, a character over the
                 // limit of 30, left nothing behind. The reason given with the draft is not part
                 // of this answer.
                 EXPECT_EQ(
                     a["waiting_suggestions"],
                     (json{{{"by", "Claude"}, {"fields", {{"subtitle", "Study with focus"}}}}}));
             }},
        {.tool = "read_reviews",
         .args = {{"app", 1}, {"country", "US"}},
         .answer = {{"app", "Focus"},
                    {"asked", true},
                    {"note", "They arrive in a minute or two."}}},
        {.tool = "refresh_rankings",
         .args = {{"app", 1}},
         .check =
             [](const json& a) {
                 EXPECT_EQ(a["started"], true);
                 // The figure itself is not fixed here, only that the queued searches still need
                 // time.
                 EXPECT_GT(a["seconds_left"].get<std::int64_t>(), 0);
             }},
        {.tool = "check_everything",
         .check =
             [](const json& a) {
                 EXPECT_EQ(a["started"], true);
                 // At least one search has to be waiting: the new keyword and the copy in gb, for
                 // a start, have no answer yet.
                 EXPECT_GT(a["searches"].get<std::int64_t>(), 0);
             },
         .notices = {"Claude started a full check"}},
        {.tool = "check_status",
         .check =
             [](const json& a) {
                 EXPECT_EQ(a["checking"], true);
                 // In the read table the same tool reports 3 of 3 done. Here no worker takes a
                 // job, so the count stays at 0 and the answer does not hang on timing.
                 EXPECT_EQ(a["done"], 0);
             }},
    };
}

TEST_F(ToolsOnTheEngine, ChangeAndReadBack) {
    // One call for the whole table, since its rows share an engine; split over several tests, each
    // part would start again from the unchanged copy.
    run(change_cases());
}

// Needs no engine, as it compares names alone: a tool that joins the catalogue without a row in
// either table fails here.
TEST(ToolsOnTheEngineTables, CallEveryToolOfTheCatalogue) {
    std::set<std::string> called;
    // The tables are temporaries that last as long as the loop, so the names are copied into the
    // set. A tool called in several rows counts once.
    for (const auto& table : {read_cases(), change_cases()})
        for (const auto& c : table)
            called.insert(c.tool);
    std::set<std::string> catalogue;
    for (const auto& tool : mcp::tool_table())
        catalogue.insert(std::string(tool.name));
    // Has to change with the catalogue. It also catches two tools of the same name, because the
    // set would then hold fewer.
    EXPECT_EQ(catalogue.size(), 49u);
    // Works both ways: a catalogue tool without a row fails, and so does a row whose tool is not
    // in the catalogue.
    EXPECT_EQ(called, catalogue);
}

}  // namespace
}  // namespace velmora::api_tool
