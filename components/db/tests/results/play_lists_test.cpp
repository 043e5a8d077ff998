/*
 * Checks how Play search result lists are stored, compared with the previous list and read back as
 * ranks. store_play_list writes a list and returns the moves of followed apps, meaning a product's
 * own app and its rivals for a tracked query. store_play_failure records a failed attempt next to
 * the lists, and read_play_ranks joins both into one answer per query. Lists are compared by time,
 * so the times given to the store calls decide which one counts as previous.
 */
#include "velmora/db/results/play_lists.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "results/stored_lists.hpp"
#include "results_fixture.hpp"

namespace velmora::db {
namespace {

using testing::ResultsDb;
using Hits = std::vector<core::PlaySearchEntry>;
using Moves = std::vector<PlayMove>;

// The position in the braces becomes the search place, starting at 1, so the order of the keys is
// what the tests vary.
Hits hits(std::initializer_list<const char*> keys) {
    Hits out;
    for (const auto* key : keys) {
        out.push_back({std::nullopt, key, std::string("Name of ") + key, "Dev"});
    }
    return out;
}

TEST(PlayLists, StringListReaderIsStrict) {
    EXPECT_EQ(parse_string_list("  [\"a\",\"b\\n\"] \n").value(),
              (std::vector<std::string>{"a", "b\n"}));
    EXPECT_EQ(parse_string_list("[]").value(), std::vector<std::string>{});
    // The whole text has to be one array of strings: trailing text, a number, a null, an object or
    // a bare string each fail as JSON errors.
    for (const char* bad : {"[\"a\"] x", "[\"a\",1]", "\"a\"", "", "{\"a\":1}", "[null]"}) {
        auto r = parse_string_list(bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().kind, DbErrorKind::json) << bad;
    }
}

TEST(PlayLists, MovesOfFollowedAppsAfterTheFirstList) {
    ResultsDb t;
    const auto query = t.add_query("notes");
    const auto own = t.add_app("play", "com.own");
    const auto rival_app = t.add_app("play", "com.rival");
    const auto steady = t.add_app("play", "com.steady");
    // Moves depend on these links: the product ties its own app to the tracked query, and the
    // rivals are found through the same product. Apps without such a link, like com.x, are stored
    // in the list but never reported.
    const auto product = t.add_product("Own", std::nullopt, own);
    t.track(product, query);
    t.exec(
        fmt::format("INSERT INTO rivals (product_id,name,play_app,created_at) VALUES "
                    "({},'Rival',{},1),({},'Steady',{},1)",
                    product, rival_app, product, steady));

    // The first list gives no moves, even for apps in it.
    EXPECT_EQ(
        store_play_list(*t, query, 100, "device", hits({"com.x", "com.steady", "com.own"})).value(),
        Moves{});
    EXPECT_EQ(t.one<std::string>("SELECT apps FROM play_lists WHERE at=100"),
              R"(["com.x","com.steady","com.own"])");
    EXPECT_EQ(t.one<std::string>("SELECT name FROM apps WHERE key='com.x'"), "Name of com.x");

    // Own app leaves, the rival enters (listed twice: its first place counts), steady stays.
    auto moves =
        store_play_list(*t, query, 200, "device",
                        hits({"com.y", "com.steady", "com.z", "com.w", "com.rival", "com.rival"}))
            .value();
    // Sorted by app id so that the comparison does not depend on the order in which moves are
    // returned.
    std::sort(moves.begin(), moves.end(), [](auto& a, auto& b) { return a.app < b.app; });
    // A move holds the app, its place before and its place now. The own app goes from 3 to none
    // and the rival from none to 5, while com.steady stays at 2 and is left out.
    EXPECT_EQ(moves, (Moves{{own, 3, std::nullopt}, {rival_app, std::nullopt, 5}}));

    moves = store_play_list(*t, query, 300, "device", hits({"com.steady", "com.rival"})).value();
    std::sort(moves.begin(), moves.end(), [](auto& a, auto& b) { return a.app < b.app; });
    // The rival's earlier place is 5, not the 6 of its repeated entry. The own app is in neither
    // of the last two lists, so it gives no move.
    EXPECT_EQ(moves, (Moves{{rival_app, 5, 2}, {steady, 2, 1}}));
}

TEST(PlayLists, SharedAnswersUpsertNoAppsAndAnUnreadablePreviousListCountsEmpty) {
    ResultsDb t;
    const auto query = t.add_query("notes");
    const auto own = t.add_app("play", "com.own");
    t.track(t.add_product("Own", std::nullopt, own), query);
    // This row makes the next list the second one. Its text cannot be parsed, but storing goes on
    // as if it held no apps, so com.own enters from nowhere at 2 instead of being passed over as
    // on a first list.
    t.exec(fmt::format("INSERT INTO play_lists VALUES ({},50,'device',1,'not json')", query));
    EXPECT_EQ(store_play_list(*t, query, 100, "shared", hits({"com.new", "com.own"})).value(),
              (Moves{{own, std::nullopt, 2}}));
    // With the source "device" an unknown app gets a row of its own, as com.x did above; with
    // "shared" it must not.
    EXPECT_EQ(t.one<std::int64_t>("SELECT count(*) FROM apps WHERE key='com.new'"), 0);
    EXPECT_EQ(t.one<std::string>("SELECT source FROM play_lists WHERE at=100"), "shared");
}

TEST(PlayLists, RanksWithFailuresAndTheLastListTime) {
    ResultsDb t;
    const auto q1 = t.add_query("one");
    const auto q2 = t.add_query("two");
    const auto q3 = t.add_query("three");
    const auto app = t.add_app("play", "com.own");
    EXPECT_EQ(last_play_list_at(*t, q1).value(), std::nullopt);

    ASSERT_TRUE(store_play_list(*t, q1, 100, "device", hits({"com.a", "com.own"})));
    ASSERT_TRUE(store_play_list(*t, q1, 200, "device", hits({"com.own", "com.a", "com.b"})));
    // Placed ten seconds in the past because the failure stored next is stamped with the fixture's
    // current time and has to be the later of the two.
    ASSERT_TRUE(store_play_list(*t, q2, t.clock.now_secs() - 10, "device", hits({"com.a"})));
    ASSERT_TRUE(store_play_failure(*t, q2, "Timeout"));
    ASSERT_TRUE(store_play_failure(*t, q3, "Offline"));
    // A failure older than the newest list is hidden by it.
    t.exec(fmt::format("INSERT INTO play_failures VALUES ({},150,'old')", q1));
    EXPECT_EQ(last_play_list_at(*t, q1).value(), 200);

    // Deliberately not in id order: the answers must come back in the order of the argument.
    const std::vector<std::int64_t> queries = {q3, q1, q2};
    auto ranks = read_play_ranks(*t, app, queries).value();
    ASSERT_EQ(ranks.size(), 3u);
    EXPECT_EQ(ranks[0].query, q3);
    EXPECT_EQ(ranks[0].rank, std::nullopt);
    EXPECT_EQ(ranks[0].at, std::nullopt);
    EXPECT_EQ(ranks[0].failure, (PlayFailure{t.clock.now_secs(), "Offline"}));
    // The newest list, at 200, has the app first of three, and the one before it, at 100, had it
    // second. The failure at 150 lies between them and so is not shown.
    EXPECT_EQ(ranks[1].rank, 1);
    EXPECT_EQ(ranks[1].before, 2);
    EXPECT_EQ(ranks[1].total, 3);
    EXPECT_EQ(ranks[1].at, 200);
    EXPECT_EQ(ranks[1].failure, std::nullopt);
    // A newer failure does not hide the list: the total of 1 still comes from the stored list, and
    // the failure is given alongside.
    EXPECT_EQ(ranks[2].rank, std::nullopt);
    EXPECT_EQ(ranks[2].total, 1);
    EXPECT_EQ(ranks[2].failure, (PlayFailure{t.clock.now_secs(), "Timeout"}));

    // An unknown app is an error for the whole call, not a row of empty ranks for each query.
    EXPECT_EQ(read_play_ranks(*t, 9999, queries).error(), DbError::not_found());
}

}  // namespace
}  // namespace velmora::db
