/*
 * Exercises the product, folder and idea methods of the API from the caller's side: each test
 * sends JSON through the fixture, then reads the library back to see what was really stored.
 * Refused calls are checked for their code and message and, in several tests, for leaving products
 * and library events alone. Search answers are written straight into the database, because the
 * idea view is worked out from stored answers and its figures can then be traced by hand. Events
 * are counted from the moment a test subscribes, so the place of the subscription decides which
 * calls count.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "../api_fixture.hpp"
#include "velmora/core/app_info.hpp"
#include "velmora/db/library/store_apps.hpp"
#include "velmora/db/results/search_answers.hpp"
#include "velmora/engine/host/engine_status.hpp"

namespace velmora::api {
namespace {

using nlohmann::json;

// Shared helpers on top of the API fixture. They read the library anew on each call, so a check
// sees the state after the last edit and not an earlier copy.
class ProductOpsTest : public testing::ApiFixture {
  protected:
    // Ideas need no store app, which makes them the shortest way to a product. The add must
    // succeed, and its id is handed back for the later calls.
    std::int64_t add_idea(std::string name, json countries = json::array({"us"})) {
        return ok("product.add",
                  json{{"kind", "idea"}, {"name", name}, {"countries", countries}})["id"]
            .get<std::int64_t>();
    }

    // Looks the product up in a fresh library answer and gives JSON null when the id is not there.
    // The answer is held in a variable because the loop walks a reference into it.
    json product(std::int64_t id) {
        auto library = ok("library");
        for (const auto& p : library["products"])
            if (p["id"] == id)
                return p;
        return nullptr;
    }

    std::size_t product_count() { return ok("library")["products"].size(); }

    // Stores the latest search answer of `query`: apps by key with their rating counts.
    void answer_search(
        std::int64_t query,
        const std::vector<std::pair<std::string, std::optional<std::uint64_t>>>& apps) {
        // The order of `apps` is kept as the order of the search result. A missing rating count
        // stays missing here and is not turned into 0.
        db::SearchAnswer answer;
        answer.at = clock.now_secs();
        for (const auto& [key, ratings] : apps) {
            core::AppInfo info;
            info.key = key;
            info.name = "App " + key;
            info.developer = "Maker";
            info.ratings = ratings;
            answer.apps.push_back(info);
        }
        // ASSERT_TRUE returns from the function it stands in, which is why this helper is void. On
        // failure it leaves the helper only; the test goes on, marked as failed.
        ASSERT_TRUE(db::store_search_answer(*engine_->db, query, answer));
    }

    // The keys of the apps an `idea` answer meets, in its order.
    static std::vector<std::string> met_keys(const json& idea) {
        std::vector<std::string> keys;
        for (const auto& m : idea["meet"])
            keys.push_back(m["app"]["key"]);
        return keys;
    }
};

TEST_F(ProductOpsTest, AddTakesNameAndTaglineFromTheApp) {
    struct Case {
        std::string store_name;
        std::string name;
        std::string tagline;
    };
    // The name can be on either side of the separator: after the dash in the first case, before
    // the colon in the second. Without a separator the whole title is the name, with its outer
    // blanks cut, and the tagline is empty.
    const std::vector<Case> cases = {
        {"Sleep Tracker - Snorelab", "Snorelab", "Sleep Tracker"},
        {"Calm: Sleep & Meditation", "Calm", "Sleep & Meditation"},
        {"  Plain Name  ", "Plain Name", ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case gets a store id of its own, 1000 to 1002, as an app that already belongs to a
        // product would be refused.
        auto app = store_app(core::Store::ios, std::to_string(1000 + n++), c.store_name);
        auto added = ok("product.add", json{{"ios", app}});
        EXPECT_EQ(added["name"], c.name) << c.store_name;
        EXPECT_EQ(added["tagline"], c.tagline) << c.store_name;
        EXPECT_EQ(added["kind"], "app");
        EXPECT_EQ(added["countries"], json::array({"us"})) << "the settings country";
        EXPECT_EQ(added["ios"]["id"], app);
    }
}

TEST_F(ProductOpsTest, AddWithBothAppsNamesAfterTheAppStoreOne) {
    auto ios = store_app(core::Store::ios, "11", "Alpha: First");
    auto play = store_app(core::Store::play, "com.beta", "Beta: Second");
    // Both titles would give a name, Alpha or Beta; the one of the iOS app is taken. The Play
    // title is used when it is the only one.
    auto added = ok("product.add", json{{"ios", ios}, {"play", play}});
    EXPECT_EQ(added["name"], "Alpha");
    auto only_play =
        ok("product.add", json{{"play", store_app(core::Store::play, "com.g", "Gamma")}});
    EXPECT_EQ(only_play["name"], "Gamma");
    EXPECT_TRUE(only_play["ios"].is_null());
}

TEST_F(ProductOpsTest, AddRefusalsWriteNothing) {
    auto app = store_app(core::Store::ios, "42", "Held App");
    // One product is there from the start, so that adding the same app again can be refused. This
    // is the 1 in the count at the end.
    ok("product.add", json{{"ios", app}});
    struct Case {
        json args;
        std::string code;
        std::string message;
    };
    // An empty country list is refused and not filled from the settings, unlike a missing one. An
    // empty message in a case means that only the code is compared.
    const std::vector<Case> cases = {
        {json{{"countries", json::array()}, {"name", "X"}}, "VALIDATION_FAILED",
         "Choose at least one country."},
        {json{{"kind", "idea"}}, "VALIDATION_FAILED", "Give it a name."},
        {json{{"ios", app}}, "VALIDATION_FAILED", "Held App is already in your apps."},
        {json{{"name", "X"}, {"countries", json::array({"zz"})}}, "VALIDATION_FAILED",
         "There is no store for “zz”."},
        {json{{"ios", 9999}}, "NOT_FOUND", "That is not here any more."},
        {json{{"name", 5}}, "VALIDATION_FAILED", ""},
    };
    // Subscribed after the first add, so that the event of that add is not counted and the total
    // must be 0.
    auto events = engine::subscribe_events(*engine_);
    for (const auto& c : cases) {
        auto error = fails("product.add", c.args);
        EXPECT_EQ(error.code, c.code) << c.args.dump();
        if (!c.message.empty()) {
            EXPECT_EQ(error.message, c.message) << c.args.dump();
        }
    }
    EXPECT_EQ(product_count(), 1u);
    EXPECT_EQ(library_events(events), 0);
}

TEST_F(ProductOpsTest, UnknownKindIsTheCallersMistake) {
    auto error = fails("product.add", json{{"name", "X"}, {"kind", "game"}});
    EXPECT_EQ(error.code, "VALIDATION_FAILED");
    // The detail is optional, so the test stops here rather than read an empty one.
    ASSERT_TRUE(error.detail);
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // detail begins with the name of the argument.
    EXPECT_EQ(error.detail->rfind("kind: ", 0), 0u) << *error.detail;
    EXPECT_EQ(product_count(), 0u);
}

TEST_F(ProductOpsTest, AddPlansTheNewProductAndAnnouncesEvenWhenPlanningFails) {
    std::vector<std::pair<bool, std::optional<std::int64_t>>> plans;
    bool fail = false;
    // The hook stands in for the planner and notes each call. It holds `plans` and `fail` by
    // reference, so setting `fail` later changes the answer of the hook already installed.
    engine_->hooks.plan_run = [&](engine::Engine&, bool manual,
                                  std::optional<std::int64_t> product) -> engine::ApiResult<void> {
        plans.emplace_back(manual, product);
        if (fail)
            return std::unexpected(engine::validation_error("planner broke"));
        return {};
    };
    auto events = engine::subscribe_events(*engine_);
    auto id = add_idea("Planned");
    ASSERT_EQ(plans.size(), 1u);
    // Planning after an add is not a manual run, and it is limited to the new product.
    EXPECT_FALSE(plans[0].first);
    EXPECT_EQ(plans[0].second, id);
    EXPECT_EQ(library_events(events), 1);

    // From here on planning fails after the product is written. The caller gets the planner's
    // error, but the write is not rolled back and the event still goes out, so listeners learn of
    // the product.
    fail = true;
    auto error = fails("product.add", json{{"name", "Second"}});
    EXPECT_EQ(error.message, "planner broke");
    EXPECT_EQ(product_count(), 2u) << "the product stays";
    // The count covers only the events since the last read: it is 1 again, not 2.
    EXPECT_EQ(library_events(events), 1);
    // Adding a country follows the same order: the error comes back although "gb" is stored and
    // announced.
    EXPECT_FALSE(call("product.countries", json{{"id", id}, {"add", json::array({"gb"})}}));
    EXPECT_EQ(product(id)["countries"], json::array({"us", "gb"}));
    EXPECT_EQ(library_events(events), 1);
}

TEST_F(ProductOpsTest, EditsChangeTheLibrary) {
    auto id = add_idea("Idea", json::array({"us"}));
    // The add above is left out of the count, so the total at the end belongs to the edits alone.
    auto events = engine::subscribe_events(*engine_);

    // The name is trimmed before it is stored. One of blanks only is empty after that and is
    // refused below.
    EXPECT_TRUE(
        ok("product.rename", json{{"id", id}, {"name", "  Renamed "}, {"note", "n"}}).is_null());
    EXPECT_EQ(product(id)["name"], "Renamed");
    EXPECT_EQ(product(id)["note"], "n");
    EXPECT_EQ(fails("product.rename", json{{"id", id}, {"name", " "}}).message, "Give it a name.");

    ok("product.pause", json{{"id", id}, {"on", true}});
    EXPECT_EQ(product(id)["paused"], true);

    // Codes are put in lower case and compared with those already there: "GB" is appended as "gb",
    // while "us" is not added twice.
    ok("product.countries", json{{"id", id}, {"add", json::array({"GB", "us"})}});
    EXPECT_EQ(product(id)["countries"], json::array({"us", "gb"}));
    EXPECT_EQ(fails("product.countries", json{{"id", id}, {"add", json::array({"xx"})}}).message,
              "There is no store for “xx”.");

    ok("idea.toApp", json{{"id", id}});
    EXPECT_EQ(product(id)["kind"], "unreleased");

    auto app = store_app(core::Store::ios, "77", "Linked: After");
    // Linking turns the unreleased product into an app and renames it after the title, from
    // "Renamed" to the "Linked" of "Linked: After".
    ok("product.link", json{{"id", id}, {"app", app}});
    EXPECT_EQ(product(id)["kind"], "app");
    EXPECT_EQ(product(id)["name"], "Linked");
    // Allowed but without effect on an app. It still sends an event, which is why the total below
    // counts this call twice.
    ok("idea.toApp", json{{"id", id}});
    EXPECT_EQ(product(id)["kind"], "app") << "only an idea moves on";
    EXPECT_EQ(fails("product.link", json{{"id", id}, {"app", 9999}}).code, "NOT_FOUND");

    auto play = store_app(core::Store::play, "com.linked", "Linked");
    ok("product.link", json{{"id", id}, {"app", play}});
    EXPECT_EQ(product(id)["play"]["id"], play);
    // Only the Play side is cleared; the iOS app linked before stays, and so does the kind.
    ok("product.unlinkPlay", json{{"id", id}});
    EXPECT_TRUE(product(id)["play"].is_null());
    EXPECT_EQ(product(id)["kind"], "app");

    // rename, pause, countries, toApp x2, link x2, unlinkPlay
    EXPECT_EQ(library_events(events), 8);
}

TEST_F(ProductOpsTest, UnknownIdsChangeNothingOrAnswerNotFound) {
    struct Case {
        std::string method;
        json args;
        std::optional<std::string> code;  // none: answers null
    };
    // Plain edits of an unknown id answer null as if done. Delete and removeCountry, which
    // otherwise answer an undo id, say NOT_FOUND. The last two cases lack a required argument, the
    // id and the name, and fail before any lookup matters.
    const std::vector<Case> cases = {
        {"product.rename", json{{"id", 999}, {"name", "x"}}, std::nullopt},
        {"product.pause", json{{"id", 999}, {"on", true}}, std::nullopt},
        {"product.unlinkPlay", json{{"id", 999}}, std::nullopt},
        {"idea.toApp", json{{"id", 999}}, std::nullopt},
        {"folder.rename", json{{"id", 999}, {"name", "x"}}, std::nullopt},
        {"product.move", json{{"id", 999}}, std::nullopt},
        {"product.delete", json{{"id", 999}}, "NOT_FOUND"},
        {"product.removeCountry", json{{"id", 999}, {"country", "us"}}, "NOT_FOUND"},
        {"product.rename", json{{"name", "x"}}, "VALIDATION_FAILED"},
        {"folder.add", json::object(), "VALIDATION_FAILED"},
    };
    for (const auto& c : cases) {
        if (c.code)
            EXPECT_EQ(fails(c.method, c.args).code, *c.code) << c.method << c.args.dump();
        else
            EXPECT_TRUE(ok(c.method, c.args).is_null()) << c.method << c.args.dump();
    }
}

TEST_F(ProductOpsTest, RemoveCountryAndDeleteLogUndo) {
    auto id = add_idea("Two", json::array({"us", "gb"}));
    // The country is matched without regard to capitals: "GB" removes the stored "gb".
    auto removed = ok("product.removeCountry", json{{"id", id}, {"country", "GB"}});
    EXPECT_TRUE(removed["undo"].is_number_integer());
    EXPECT_EQ(product(id)["countries"], json::array({"us"}));
    // With "us" as the last country left the removal is refused, so a product keeps at least one.
    EXPECT_EQ(fails("product.removeCountry", json{{"id", id}, {"country", "us"}}).message,
              "Keep at least one country.");
    auto deleted = ok("product.delete", json{{"id", id}});
    EXPECT_TRUE(deleted["undo"].is_number_integer());
    // Each removal gets an undo entry of its own, so the two can be told apart.
    EXPECT_NE(deleted["undo"], removed["undo"]);
    EXPECT_EQ(product_count(), 0u);
}

TEST_F(ProductOpsTest, FoldersAndOrder) {
    auto a = add_idea("A");
    auto b = add_idea("B");
    auto c = add_idea("C");
    auto folder = ok("folder.add", json{{"name", " Work "}})["id"].get<std::int64_t>();
    EXPECT_EQ(fails("folder.add", json{{"name", "  "}}).message, "Give it a name.");
    ok("folder.rename", json{{"id", folder}, {"name", "Jobs"}});
    EXPECT_EQ(ok("library")["folders"][0]["name"], "Jobs");

    // One call sets both the folder and the place: c goes into the folder and in front of a,
    // turning a, b, c into c, a, b.
    ok("product.move", json{{"id", c}, {"folder", folder}, {"before", a}});
    auto order = [&] {
        std::vector<std::int64_t> ids;
        auto library = ok("library");
        for (const auto& p : library["products"])
            ids.push_back(p["id"]);
        return ids;
    };
    EXPECT_EQ(order(), (std::vector{c, a, b}));
    EXPECT_EQ(product(c)["folderId"], folder);
    // Leaving out the folder takes the product out of the one it was in, so a caller that only
    // reorders has to send the folder again.
    ok("product.move", json{{"id", c}, {"before", c}});
    EXPECT_EQ(order(), (std::vector{a, b, c})) << "before itself puts it last";
    EXPECT_TRUE(product(c)["folderId"].is_null());

    // Puts a product back into the folder, so that its deletion has something to release.
    ok("product.move", json{{"id", a}, {"folder", folder}});
    auto undo = ok("folder.delete", json{{"id", folder}});
    EXPECT_TRUE(undo["undo"].is_number_integer());
    EXPECT_TRUE(ok("library")["folders"].empty());
    EXPECT_TRUE(product(a)["folderId"].is_null()) << "the folder's products stay";
}

TEST_F(ProductOpsTest, IdeaShowsItsKeywordsInOneCountryWithTheAppsItMeets) {
    auto id = add_idea("Sleep idea", json::array({"us", "gb"}));
    auto added = ok(
        "keywords.add",
        json{{"text", "sleep, snore"}, {"product", id}, {"countries", json::array({"us", "gb"})}});
    // sleep/us answered by apps 10, 20, 30; snore/us by 20 and 40 (more ratings than 10).
    const auto sleep_us = added["queries"][0].get<std::int64_t>();
    const auto snore_us = added["queries"][2].get<std::int64_t>();
    answer_search(sleep_us, {{"10", 5}, {"20", 100}, {"30", 7}});
    answer_search(snore_us, {{"20", 100}, {"40", 50}});

    auto idea = ok("idea", json{{"id", id}, {"country", "us"}});
    EXPECT_EQ(idea["product"]["id"], id);
    ASSERT_EQ(idea["rows"].size(), 2u);
    const auto& sleep = idea["rows"][0];
    EXPECT_EQ(sleep["text"], "sleep");
    EXPECT_EQ(sleep["queryId"], sleep_us);
    EXPECT_EQ(sleep["total"], 3);
    // The middle of 5, 7 and 100, the rating counts of the three apps found.
    EXPECT_EQ(sleep["median"], 7);
    ASSERT_EQ(sleep["top"].size(), 3u);
    // The top apps keep the order of the search: "10" leads with only 5 ratings.
    EXPECT_EQ(sleep["top"][0]["key"], "10");
    EXPECT_TRUE(sleep["checking"]) << "its search is still queued";
    // Apps found by more keywords come first, then those with more ratings. 20 is found by both;
    // 40, 30 and 10 by one each, with 50, 7 and 5 ratings.
    EXPECT_EQ(met_keys(idea), (std::vector<std::string>{"20", "40", "30", "10"}));
    EXPECT_EQ(idea["meet"][0]["keywords"], 2);
    EXPECT_EQ(idea["meet"][0]["ratings"], 100);

    // Never checked there: no figures yet.
    auto gb = ok("idea", json{{"id", id}, {"country", "gb"}});
    ASSERT_EQ(gb["rows"].size(), 2u);
    EXPECT_TRUE(gb["rows"][0]["median"].is_null());
    EXPECT_EQ(gb["rows"][0]["top"], json::array());
    EXPECT_EQ(gb["meet"], json::array());
    EXPECT_EQ(fails("idea", json{{"id", 999}, {"country", "us"}}).code, "NOT_FOUND");
}

TEST_F(ProductOpsTest, IdeaMeetsSixAppsUnlessAskedForUpToTwenty) {
    using Apps = std::vector<std::pair<std::string, std::optional<std::uint64_t>>>;
    using Keys = std::vector<std::string>;

    // Two keywords: every app found counts. b and e are found by both; c has no rating count
    // (0), f and g have the same.
    auto small = add_idea("Eight");
    auto two =
        ok("keywords.add",
           json{{"text", "sleep, snore"}, {"product", small}, {"countries", {"us"}}})["queries"];
    answer_search(two[0], {{"a", 80},
                           {"b", 10},
                           {"c", std::nullopt},
                           {"d", 40},
                           {"e", 20},
                           {"f", 30},
                           {"g", 30},
                           {"h", 5}});
    answer_search(two[1], {{"e", 20}, {"b", 10}});
    // e and b lead with two keywords each, e by its 20 ratings against 10, although a has 80. The
    // others follow by ratings, with f before g at 30 each and c last, its missing count ranking
    // below the 5 of h.
    const Keys eight = {"e", "b", "a", "d", "f", "g", "h", "c"};
    const Keys first_six(eight.begin(), eight.begin() + 6);
    EXPECT_EQ(met_keys(ok("idea", json{{"id", small}, {"country", "us"}})), first_six);
    // A null `meet` means the same as none at all: six apps.
    EXPECT_EQ(met_keys(ok("idea", json{{"id", small}, {"country", "us"}, {"meet", nullptr}})),
              first_six);
    EXPECT_EQ(met_keys(ok("idea", json{{"id", small}, {"country", "us"}, {"meet", 20}})), eight);
    EXPECT_EQ(met_keys(ok("idea", json{{"id", small}, {"country", "us"}, {"meet", 1}})), Keys{"e"});

    // Six keywords: 25 apps found by two keywords each (the k-th app with 1000 - 10k ratings,
    // app 5 with none, apps 6 and 7 alike) and apps 22 to 24 by a third.
    auto large = add_idea("Twenty-five");
    auto six = ok("keywords.add", json{{"text", "one, two, three, four, five, six"},
                                       {"product", large},
                                       {"countries", {"us"}}})["queries"];
    // Two digits with a leading zero, so that the keys sort as the numbers do: k03 comes before
    // k12.
    const auto key = [](int k) { return fmt::format("k{:02}", k); };
    // App 7 takes the number of app 6, so both have 940. App 0 has the most, 1000, and app 24 the
    // fewest of those counted, 760.
    const auto ratings = [](int k) -> std::optional<std::uint64_t> {
        if (k == 5)
            return std::nullopt;
        return 1000 - 10 * (k == 7 ? 6 : k);
    };
    // Each answer holds two blocks of five apps, its own and the next: list 0 has 0 to 9, list 1
    // has 5 to 14, and list 4 has 20 to 24 and, wrapping round, 0 to 4. So every block turns up in
    // exactly two lists.
    for (int list = 0; list < 5; ++list) {
        Apps apps;
        for (int k : {5 * list, 5 * ((list + 1) % 5)})
            for (int i = k; i < k + 5; ++i)
                apps.emplace_back(key(i), ratings(i));
        answer_search(six[list], apps);
    }
    // Given out of order, so the expected 22, 23, 24 must come from the ratings and not from the
    // places in this list.
    answer_search(six[5], {{key(24), ratings(24)}, {key(22), ratings(22)}, {key(23), ratings(23)}});

    // Three keywords beat two, so these lead with only 780, 770 and 760 ratings. The loop then
    // adds 0 to 17 without 5, which makes 20; apps 5 and 18 to 21 are cut off.
    Keys twenty = {key(22), key(23), key(24)};
    for (int k = 0; twenty.size() < 20; ++k)
        if (k != 5)
            twenty.push_back(key(k));
    auto widest = ok("idea", json{{"id", large}, {"country", "us"}, {"meet", 20}});
    EXPECT_EQ(met_keys(widest), twenty);
    EXPECT_EQ(widest["meet"][0]["keywords"], 3);
    // Index 3 is app 0, the first of those with two keywords, hence its 1000 ratings below.
    EXPECT_EQ(widest["meet"][3]["keywords"], 2);
    EXPECT_EQ(widest["meet"][3]["ratings"], 1000);
    EXPECT_EQ(met_keys(ok("idea", json{{"id", large}, {"country", "us"}})),
              Keys(twenty.begin(), twenty.begin() + 6));

    // Anything but a whole number from 1 to 20 is refused, naming the argument.
    for (const json& wrong :
         {json(0), json(21), json(-1), json(std::numeric_limits<std::int64_t>::max()), json("20"),
          json(6.5), json(true), json::array({20})}) {
        // Nothing is converted or clamped: "20" as text, 6.5 and true are refused just as 0 and 21
        // are, and the largest 64-bit number is not cut down to a small one.
        auto refused = fails("idea", json{{"id", large}, {"country", "us"}, {"meet", wrong}});
        EXPECT_EQ(refused.code, "VALIDATION_FAILED") << wrong;
        // A missing detail counts as empty text and fails the check.
        EXPECT_TRUE(refused.detail.value_or("").starts_with("meet: ")) << wrong;
    }
    // The full wording is checked for one value only; the loop above looks at the prefix.
    EXPECT_EQ(fails("idea", json{{"id", large}, {"country", "us"}, {"meet", 21}}).detail,
              "meet: invalid value: integer `21`, expected a number of apps from 1 to 20");
}

}  // namespace
}  // namespace velmora::api
