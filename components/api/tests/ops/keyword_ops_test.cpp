/*
 * Checks the operations on tracked keywords: adding, deleting, copying, the table, and the
 * results, day and history of one query. Each test starts with a product that owns one iOS app and
 * has the single country us. Answers are stored straight in the database instead of being
 * searched, with the fixture's clock moved to the day they belong to. Besides the answers, the
 * tests check what a call leaves behind: queued searches, undo entries and events, and that a
 * refused call leaves none of them.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../api_fixture.hpp"
#include "velmora/db/foundation/days.hpp"
#include "velmora/db/foundation/queue.hpp"
#include "velmora/db/foundation/undo.hpp"
#include "velmora/db/keywords/queries.hpp"
#include "velmora/db/results/search_answers.hpp"
#include "velmora/engine/host/engine_status.hpp"

namespace velmora::api {
namespace {

using nlohmann::json;

// Seconds in a day, used to place answers and the clock whole days back.
constexpr std::int64_t kDay = 86'400;

class KeywordOpsTest : public testing::ApiFixture {
  protected:
    void SetUp() override {
        ApiFixture::SetUp();
        // The store key 100 matters: an answer that lists it ranks the product's own app, at its
        // place in that list.
        own = store_app(core::Store::ios, "100", "Sleep Well");
        product = add_product(own, json::array({"us"}));
    }

    // With an app the product is made from it. Without one it needs a name, and the counter gives
    // each such product a different one.
    std::int64_t add_product(std::optional<std::int64_t> app, json countries) {
        json args{{"countries", countries}};
        if (app)
            args["ios"] = *app;
        else
            args["name"] = "Idea " + std::to_string(++ideas);
        return ok("product.add", args)["id"].get<std::int64_t>();
    }

    // Fields in extra are merged last, so they can add to the usual arguments or replace them.
    json add(std::string text, json countries, json extra = json::object()) {
        json args{{"text", text}, {"product", product}, {"countries", countries}};
        args.update(extra);
        return ok("keywords.add", args);
    }

    // Reads the table of the fixture's product; extra narrows it by country or platform, or
    // replaces the product.
    json table(json extra = json::object()) {
        json args{{"product", product}};
        args.update(extra);
        return ok("keywords", args);
    }

    // Stores an answer of the query at `at` whose results are the apps of those store keys.
    void answer(std::int64_t query, std::int64_t at, const std::vector<std::string>& keys) {
        // The order of the keys is the ranking: with 300 and then 100, the app with key 100 is
        // second of two.
        db::SearchAnswer result;
        result.at = at;
        for (const auto& key : keys) {
            core::AppInfo info;
            info.store = core::Store::ios;
            info.key = key;
            info.name = "App " + key;
            info.developer = "Maker";
            result.apps.push_back(info);
        }
        ASSERT_TRUE(db::store_search_answer(*engine_->db, query, result));
    }

    // Both follow the fixture's clock, so they change when a test moves it. Code that steps
    // through days has to keep the first value in a variable.
    std::int64_t now() const { return clock.now_secs(); }
    std::int64_t today() const { return db::day_of(now()); }

    std::int64_t own = 0;
    std::int64_t product = 0;
    int ideas = 0;
};

TEST_F(KeywordOpsTest, AddSplitsThePasteAndSearchesTheNewQueriesNow) {
    auto events = engine::subscribe_events(*engine_);
    // Commas, semicolons and tabs separate keywords. Pieces are trimmed, empty ones dropped, and A
    // counts as the same keyword as a, so this paste gives a, b and c.
    auto added = add("a,A\t b ;c;;", json::array({"us"}), json{{"by", "Claude"}});
    ASSERT_EQ(added["tracked"].size(), 3u);
    EXPECT_EQ(added["already"], json::array());
    EXPECT_EQ(added["queries"].size(), 3u);
    auto entry = undo_entry(added["undo"]);
    EXPECT_EQ(entry.label, "Added 3 keywords");
    EXPECT_EQ(entry.by, "Claude");

    auto rows = table()["rows"];
    ASSERT_EQ(rows.size(), 3u);
    std::vector<std::string> texts;
    for (const auto& row : rows) {
        texts.push_back(row["text"]);
        EXPECT_TRUE(row["checking"]) << "a search is queued for " << row["text"];
        EXPECT_EQ(row["addedBy"], "Claude");
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"a", "b", "c"}));
    // The three searches belong to one run with a total of 3, not to three runs of one.
    auto run = db::run_status(*engine_->db);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->total, 3);
    // Three keywords still give one event of each kind, so a long paste does not flood the
    // subscribers.
    int progress = 0, library = 0;
    for (auto event = events.try_receive(); event.value; event = events.try_receive()) {
        progress += (*event.value)["type"] == "progress";
        library += (*event.value)["type"] == "library";
    }
    EXPECT_EQ(progress, 1);
    EXPECT_EQ(library, 1);
}

TEST_F(KeywordOpsTest, AddRefusals) {
    struct Case {
        json args;
        std::string code;
        std::string message;
    };
    // The cases fix the order of the checks. The first has neither product nor countries and is
    // still refused for its text. The third names gb, a good country, before zz, so that the check
    // after the loop can show that gb was not added either. The last leaves the countries out,
    // which is a fault of the request, unlike the empty list that the next test accepts.
    const std::vector<Case> cases = {
        // No keyword is told before the product is even read.
        {json{{"text", " , ;\t"}}, "VALIDATION_FAILED", "Type at least one keyword."},
        {json{{"text", "a"}, {"product", 999}, {"countries", json::array({"gb"})}}, "NOT_FOUND",
         "That is not here any more."},
        {json{{"text", "a"}, {"product", product}, {"countries", json::array({"gb", "zz"})}},
         "VALIDATION_FAILED", "There is no store for \u201czz\u201d."},
        {json{{"text", "a"}, {"product", product}}, "VALIDATION_FAILED",
         "Something in that request was not right."},
    };
    for (const auto& c : cases) {
        auto error = fails("keywords.add", c.args);
        EXPECT_EQ(error.code, c.code) << c.args.dump();
        EXPECT_EQ(error.message, c.message) << c.args.dump();
    }
    EXPECT_TRUE(table()["rows"].empty());
    auto library = ok("library");
    EXPECT_EQ(library["products"][0]["countries"], json::array({"us"})) << "no country added";

    // A piece longer than a keyword can be is left out of the list.
    EXPECT_EQ(fails("keywords.add", json{{"text", std::string(101, 'x')}}).message,
              "Type at least one keyword.");
    // The long piece, at 101 characters, is dropped without failing the call, and the good piece
    // beside it is tracked. Alone, as above, it leaves the list empty and the call is refused.
    auto added = ok("keywords.add", json{{"text", "ok," + std::string(101, 'x')},
                                         {"product", product},
                                         {"countries", json::array({"us"})}});
    EXPECT_EQ(added["tracked"].size(), 1u);
    ASSERT_EQ(table()["rows"].size(), 1u);
    EXPECT_EQ(table()["rows"][0]["text"], "ok");

    // Every argument is read before the countries are added: a refused platform or author
    // changes nothing, and tells the window of no change.
    const auto changes = ok("changes");
    auto events = engine::subscribe_events(*engine_);
    // Both values are wrong in their own way: platform names are matched exactly, so iPhone with a
    // capital is refused, and the author has to be a string.
    for (const auto& [name, value] : {std::pair<std::string, json>{"platform", "iPhone"},
                                      std::pair<std::string, json>{"by", 5}}) {
        auto error = fails("keywords.add", json{{"text", "x"},
                                                {"product", product},
                                                {"countries", json::array({"jp", "fr"})},
                                                {name, value}});
        EXPECT_EQ(error.detail.value_or("").rfind(name + ": ", 0), 0u) << error.detail.value_or("");
    }
    library = ok("library");
    // The refused calls named jp and fr. Had the countries been added before the other arguments
    // were read, they would show up here.
    EXPECT_EQ(library["products"][0]["countries"], json::array({"us"}));
    EXPECT_EQ(types(events), std::vector<std::string>{});
    EXPECT_EQ(ok("changes"), changes);
}

TEST_F(KeywordOpsTest, AddWithNoCountriesOrOnlyTrackedOnesCreatesNothing) {
    auto events = engine::subscribe_events(*engine_);
    // An empty list of countries is accepted and tracks nothing. The undo is null because there is
    // nothing to take back, yet one library event is still sent.
    EXPECT_EQ(add("a", json::array()), (json{{"tracked", json::array()},
                                             {"already", json::array()},
                                             {"queries", json::array()},
                                             {"undo", nullptr}}));
    EXPECT_EQ(library_events(events), 1);

    auto first = add("sleep", json::array({"us"}));
    auto query = first["queries"][0].get<std::int64_t>();
    // Gives the query an answer exactly one day old, so that the next add finds it tracked but due
    // for a new search.
    answer(query, now() - kDay, {"100"});

    // Tracked already; its answer is from yesterday, so it is searched again.
    auto again = add("Sleep", json::array({"us"}));
    EXPECT_EQ(again["tracked"], json::array());
    // The keyword is tracked as sleep, but the answer repeats the text as it was typed in this
    // call.
    EXPECT_EQ(again["already"], json::array({"Sleep"}));
    // The list of queries also names the existing query, because it is searched again; an empty
    // tracked list does not mean that nothing was queued.
    EXPECT_EQ(again["queries"], json::array({query}));
    EXPECT_TRUE(again["undo"].is_null());
    EXPECT_TRUE(table()["rows"][0]["checking"]);

    // One keyword in three countries, one of them tracked: two new rows.
    auto more = add("sleep", json::array({"us", "gb", "de"}));
    EXPECT_EQ(more["tracked"].size(), 2u);
    EXPECT_EQ(more["already"], json::array({"sleep"}));
    // The label counts new rows, not different texts: one keyword in gb and de makes two.
    EXPECT_EQ(undo_entry(more["undo"]).label, "Added 2 keywords");
}

TEST_F(KeywordOpsTest, DeleteDropsOnlyTheSearchesOfTheQueriesItLeftUntracked) {
    // Counts the waiting search jobs of one query in the jobs table itself, so the test sees what
    // the delete did to the queue and not what an operation reports.
    auto queued = [&](std::int64_t query) {
        return db::read_connection(*engine_->db)
            ->query_one<std::int64_t>(
                "SELECT count(*) FROM jobs WHERE state='queued' AND "
                "kind='search' AND query_id=?1",
                query)
            .value();
    };
    auto added = add("a,b", json::array({"us"}));
    auto a = added["tracked"][0];
    // Relies on the ids and the queries coming back in the order of the paste, a before b.
    std::int64_t a_query = added["queries"][0], b_query = added["queries"][1];
    // A query nobody tracks, searched on request.
    auto loose = db::ensure_query(*engine_->db, "loose", *core::CountryCode::from("us"),
                                  core::Platform::iphone)
                     .value();
    // Queues a search for a query without a tracked keyword. A delete that cleared the searches of
    // all untracked queries would remove this one as well.
    EXPECT_TRUE(ok("check.queries", json{{"ids", json::array({loose})}}).is_null());
    ASSERT_EQ(queued(loose), 1);
    ASSERT_EQ(queued(a_query), 1);

    // Taken before the refused delete. When none of the ids exists, the call fails and must not
    // leave an empty undo entry behind.
    const auto entries = db::undo_list(*engine_->db).value().size();
    auto error = fails("keywords.delete", json{{"ids", json::array({998, 999})}});
    EXPECT_EQ(error.code, "NOT_FOUND");
    EXPECT_EQ(error.message, "That is not here any more.");
    EXPECT_EQ(db::undo_list(*engine_->db).value().size(), entries) << "nothing logged";
    EXPECT_EQ(queued(loose), 1);

    ok("keywords.delete", json{{"ids", json::array({a})}});
    EXPECT_EQ(queued(a_query), 0) << "a is tracked no more";
    EXPECT_EQ(queued(b_query), 1) << "b is still tracked";
    EXPECT_EQ(queued(loose), 1) << "this delete did not untrack it";
}

TEST_F(KeywordOpsTest, DeleteAndCopy) {
    auto added = add("a,b", json::array({"us"}), json{{"by", "Claude"}});
    auto a = added["tracked"][0], b = added["tracked"][1];

    // An empty selection has its own message, while ids that match nothing give NOT_FOUND, as the
    // test before shows.
    EXPECT_EQ(fails("keywords.delete", json{{"ids", json::array()}}).message,
              "Nothing is selected.");
    auto one = ok("keywords.delete", json{{"ids", json::array({a})}, {"by", "Claude"}});
    EXPECT_EQ(undo_entry(one["undo"]).label, "Deleted 1 keyword");
    EXPECT_EQ(undo_entry(one["undo"]).by, "Claude");
    ASSERT_TRUE(db::apply_undo(*engine_->db, one["undo"]));
    // Works only if the undo brought the row back under its old id: a is deleted a second time
    // here and the label counts 2. The unknown 999 is passed over because other ids in the list
    // exist.
    auto two = ok("keywords.delete", json{{"ids", json::array({a, b, 999})}});
    EXPECT_EQ(undo_entry(two["undo"]).label, "Deleted 2 keywords");
    EXPECT_TRUE(table()["rows"].empty());
    ASSERT_TRUE(db::apply_undo(*engine_->db, two["undo"]));
    EXPECT_EQ(table()["rows"].size(), 2u);

    // Rows of two products: all texts go to the first row's product, by "you".
    auto other = add_product(std::nullopt, json::array({"us"}));
    auto theirs = ok(
        "keywords.add",
        json{{"text", "c"}, {"product", other}, {"countries", json::array({"us"})}})["tracked"][0];
    // Here ids that match nothing get the message of an empty selection, where the delete answers
    // NOT_FOUND.
    EXPECT_EQ(fails("keywords.copy",
                    json{{"ids", json::array({999})}, {"countries", json::array({"gb"})}})
                  .message,
              "Nothing is selected.");
    EXPECT_EQ(
        fails("keywords.copy", json{{"ids", json::array({a})}, {"countries", json::array({"xx"})}})
            .message,
        "There is no store for \u201cxx\u201d.");
    auto copied =
        ok("keywords.copy", json{{"ids", json::array({a, theirs})}, {"countries", {"gb"}}});
    EXPECT_EQ(copied["tracked"].size(), 2u);
    EXPECT_EQ(undo_entry(copied["undo"]).by, "you");
    // The product began with us alone. Both texts appear in its gb table, although c belonged to
    // the other product, and both are queued for a search.
    auto gb = table(json{{"country", "gb"}})["rows"];
    ASSERT_EQ(gb.size(), 2u);
    EXPECT_EQ(gb[0]["text"], "a");
    EXPECT_EQ(gb[1]["text"], "c");
    EXPECT_TRUE(gb[1]["checking"]);
}

TEST_F(KeywordOpsTest, TableRowsAndTheirWindow) {
    ok("tag.add", json{{"product", product}, {"name", "brand"}});
    auto added = add("sleep", json::array({"us"}));
    auto query = added["queries"][0].get<std::int64_t>();
    // Puts the product's app second behind a stranger. The rank, the total and the last trend
    // point below all follow from this list.
    answer(query, now(), {"300", "100"});

    auto whole = table();
    ASSERT_EQ(whole["rows"].size(), 1u);
    const auto& row = whole["rows"][0];
    std::vector<std::string> keys;
    // This JSON type keeps its keys sorted, so the expected list is alphabetical. It pins the
    // exact set of fields: adding, removing or renaming one fails the test.
    for (const auto& [key, value] : row.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "addedBy", "change", "checkedAt",   "checking",  "country",  "difficulty",
                        "failure", "id",     "keywordId",   "note",      "platform", "popularity",
                        "queryId", "rank",   "source",      "suggested", "tags",     "text",
                        "top",     "total",  "translation", "trend"}));
    // One point for each of 30 days, oldest first: index 29 is today with rank 2, and days without
    // an answer are null, not 0.
    ASSERT_EQ(row["trend"].size(), 30u);
    EXPECT_EQ(row["trend"][29], 2);
    EXPECT_TRUE(row["trend"][0].is_null());
    EXPECT_EQ(row["rank"], (json{{"state", "ranked"}, {"rank", 2}, {"total", 2}}));
    EXPECT_EQ(row["platform"], "iphone");
    ASSERT_EQ(row["top"].size(), 2u);
    // The top list holds ids only. The apps themselves sit once in a map beside the rows, keyed by
    // the id as text.
    EXPECT_TRUE(whole["apps"].contains(std::to_string(row["top"][0].get<std::int64_t>())));
    EXPECT_EQ(whole["tags"][0]["name"], "brand");

    // A keyword never checked still has the whole window.
    add("new", json::array({"us"}));
    EXPECT_EQ(table()["rows"][1]["trend"], json(std::vector<json>(30, nullptr)));

    // Other countries, platforms and unknown codes have no rows, but the tags stay.
    for (const auto& extra :
         {json{{"country", "gb"}}, json{{"country", "zz"}}, json{{"platform", "ipad"}}}) {
        auto other = table(extra);
        EXPECT_TRUE(other["rows"].empty()) << extra.dump();
        EXPECT_EQ(other["apps"], json::object()) << extra.dump();
        EXPECT_EQ(other["tags"].size(), 1u) << extra.dump();
    }
    // The code is matched without regard to case, so US finds both rows of us.
    EXPECT_EQ(table(json{{"country", "US"}})["rows"].size(), 2u);
    // The product is checked even when the country is unknown, so zz does not hide a missing
    // product behind an empty table.
    for (const auto& args : {json{{"product", 999}}, json{{"product", 999}, {"country", "zz"}}})
        EXPECT_EQ(fails("keywords", args).code, "NOT_FOUND") << args.dump();
    // An unknown country gives an empty table, but an unknown platform is refused.
    EXPECT_EQ(fails("keywords", json{{"product", product}, {"platform", "iPhone"}}).code,
              "VALIDATION_FAILED");
}

TEST_F(KeywordOpsTest, ResultsDetailAndDay) {
    auto query = add("sleep", json::array({"us"}))["queries"][0].get<std::int64_t>();
    // A query never checked is not an error: the results are an empty list, and the detail has a
    // null time and an empty top.
    EXPECT_EQ(ok("keyword.results", json{{"query", query}}), json::array());
    auto never = ok("keyword.detail", json{{"query", query}});
    EXPECT_TRUE(never["checkedAt"].is_null());
    EXPECT_EQ(never["top"], json::array());
    // Null because the call names no product. The detail further down passes one and gets the id.
    EXPECT_TRUE(never["trackedId"].is_null());

    answer(query, now(), {"300", "100"});
    EXPECT_EQ(ok("keyword.results", json{{"query", query}}), json::array({300, 100}));
    auto detail = ok("keyword.detail", json{{"query", query}, {"product", product}});
    EXPECT_EQ(detail["total"], 2);
    EXPECT_FALSE(detail["trackedId"].is_null());

    const auto today_text = db::day_text(today());
    auto day = ok("keyword.day", json{{"query", query}, {"day", today_text}});
    EXPECT_EQ(day["day"], today_text);
    EXPECT_EQ(day["total"], 2);
    ASSERT_EQ(day["apps"].size(), 2u);
    EXPECT_EQ(day["apps"][0]["key"], "300");

    // A day without a check has a null total, which keeps it apart from a search that found
    // nothing. An unknown query likewise gives an empty list of apps.
    auto unchecked = ok("keyword.day", json{{"query", query}, {"day", "2020-01-01"}});
    EXPECT_EQ(unchecked,
              (json{{"day", "2020-01-01"}, {"apps", json::array()}, {"total", nullptr}}));
    EXPECT_EQ(ok("keyword.day", json{{"query", 999}, {"day", today_text}})["apps"], json::array());
    // The first two have the right shape but name no real day, so checking the pattern alone would
    // let them through.
    for (auto bad : {"2024-13-01", "2023-02-30", "yesterday", ""})
        EXPECT_EQ(fails("keyword.day", json{{"query", query}, {"day", bad}}).message,
                  "That is not a date.")
            << bad;
}

TEST_F(KeywordOpsTest, HistoryWindowsAndMarkers) {
    auto query = add("sleep", json::array({"us"}))["queries"][0].get<std::int64_t>();
    // Pairs a requested number of days with the points expected. Null, zero and a negative number
    // all give 30 here, 1 is taken as it is, and a million is cut to 3660.
    struct Window {
        json days;
        std::size_t points;
    };
    // Never checked: days 0 shows 30 days.
    const std::vector<Window> never = {{nullptr, 30}, {1, 1}, {0, 30}, {-5, 30}, {1'000'000, 3660}};
    for (const auto& w : never) {
        json args{{"query", query}, {"apps", json::array({own})}, {"days", w.days}};
        auto history = ok("keyword.history", args);
        ASSERT_EQ(history["series"].size(), 1u);
        EXPECT_EQ(history["series"][0]["points"].size(), w.points) << w.days.dump();
        EXPECT_EQ(history["to"], db::day_text(today()));
        EXPECT_TRUE(history["markers"].empty()) << "no gap before the first check";
        EXPECT_TRUE(history["firstDay"].is_null());
    }

    // Checked five days ago to today except three and two days ago.
    const std::int64_t now_secs = now();
    // Goes from the oldest day to the newest and moves the clock along, so each answer is stored
    // on the day it is dated.
    for (int back : {5, 4, 1, 0}) {
        clock.set_now_secs(now_secs - back * kDay);
        answer(query, now_secs - back * kDay, {"100"});
    }
    clock.set_now_secs(now_secs);
    ok("note.add",
       json{{"product", product}, {"day", db::day_text(today() - 1)}, {"text", "new screenshots"}});
    // Added after the newer note on purpose: the markers must come out by day and not in the order
    // the notes were written.
    ok("note.add", json{{"product", product},
                        {"day", db::day_text(today() - 3)},
                        {"text", "price cut"},
                        {"by", "Claude"}});
    auto history =
        ok("keyword.history",
           json{{"query", query}, {"product", product}, {"apps", json::array({own})}, {"days", 0}});
    // With days at 0 the window follows the stored history: 7 points now, where the same request
    // gave 30 before the first check.
    EXPECT_EQ(history["series"][0]["points"].size(), 7u);
    EXPECT_EQ(history["firstDay"], db::day_text(today() - 5));
    ASSERT_EQ(history["markers"].size(), 3u);
    // Oldest first; on one day the note before the gap.
    EXPECT_EQ(history["markers"][0]["kind"], "note");
    EXPECT_EQ(history["markers"][0]["by"], "Claude");
    // The marker stands on the first day without a check, three days ago, and its text is the day
    // the checks went on, yesterday. The two unchecked days between make one gap, not two.
    EXPECT_EQ(history["markers"][1], (json{{"id", nullptr},
                                           {"day", db::day_text(today() - 3)},
                                           {"kind", "gap"},
                                           {"text", db::day_text(today() - 1)},
                                           {"by", nullptr},
                                           {"rankBefore", nullptr},
                                           {"rankAfter", nullptr}}));
    EXPECT_EQ(history["markers"][2]["text"], "new screenshots");
    // The product's app was first in every stored answer, so both this rank and the best one are
    // 1.
    EXPECT_EQ(history["markers"][2]["rankBefore"], 1);
    EXPECT_EQ(history["best"]["rank"], 1);

    // Without a product no notes; without apps no series and no best.
    auto bare = ok("keyword.history", json{{"query", query}});
    EXPECT_TRUE(bare["series"].empty());
    EXPECT_TRUE(bare["best"].is_null());
    ASSERT_EQ(bare["markers"].size(), 1u);
    EXPECT_EQ(bare["markers"][0]["kind"], "gap");
    // An unknown app refuses the whole call; it is not left out of the series.
    EXPECT_EQ(fails("keyword.history", json{{"query", query}, {"apps", json::array({999})}}).code,
              "NOT_FOUND");
}

}  // namespace
}  // namespace velmora::api
