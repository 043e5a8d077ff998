/*
 * Exercises the storing of a search answer, from its pure helpers (key parsing, difficulty, JSON
 * text, unchanged lists) to the whole write. Storing an answer updates the latest answer, the
 * day's check, the history of lists and the ranks of watched apps, and returns the rank changes
 * against an earlier check. It can also finish a job and count it in its run. The fixture tests
 * store several answers in a row at chosen times, because what a store returns and writes depends
 * on what was stored before.
 */
#include "velmora/db/results/search_answers.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "results/result_list_rows.hpp"
#include "results_fixture.hpp"
#include "velmora/db/foundation/queue.hpp"
#include "velmora/db/library/store_apps.hpp"
#include "velmora/db/results/result_readers.hpp"

namespace velmora::db {
namespace {

using testing::ResultsDb;
using Ids = std::vector<std::uint64_t>;
using Changes = std::vector<RankChange>;

core::AppInfo app_info(std::string key, std::string name = "",
                       std::optional<std::uint64_t> ratings = std::nullopt,
                       std::optional<double> rating = std::nullopt) {
    core::AppInfo info;
    info.store = core::Store::ios;
    info.key = std::move(key);
    // The default name reads info.key, since key itself has been moved from by now.
    info.name = name.empty() ? "App " + info.key : std::move(name);
    info.ratings = ratings;
    info.rating = rating;
    return info;
}

// An answer of apps keyed 1000+i for each i of `places`, at `at`.
SearchAnswer answer_of(std::initializer_list<int> places, std::int64_t at) {
    SearchAnswer answer;
    answer.at = at;
    for (const int p : places) {
        answer.apps.push_back(app_info(std::to_string(1000 + p)));
    }
    return answer;
}

TEST(SearchAnswers, StoreIdsOfKeys) {
    struct Case {
        const char* key;
        std::optional<std::uint64_t> id;
    };
    // A key is a number if it is digits with at most one leading plus and fits 64 unsigned bits.
    // UINT64_MAX is the last value accepted; one more gives no id rather than wrapping to 0.
    const Case cases[] = {
        {"284882215", 284882215},
        {"+42", 42},
        {"0", 0},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"-5", std::nullopt},
        {"++5", std::nullopt},
        {"12a", std::nullopt},
        {" 12", std::nullopt},
        {"com.example", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(numeric_app_key(c.key), c.id) << c.key;
    }
    SearchAnswer answer;
    // The key "x" has no number and is skipped, so an answer can have fewer ids than records. Ids
    // given outright, as below, take the place of those from the records.
    answer.apps = {app_info("5"), app_info("x"), app_info("+7")};
    EXPECT_EQ(answer_ids(answer), (Ids{5, 7}));
    answer.ids = {9};
    EXPECT_EQ(answer_ids(answer), (Ids{9}));
}

TEST(SearchAnswers, DifficultyRoundsHalvesToEven) {
    struct Case {
        double value;
        double rounded;
    };
    // Halves go to the even neighbour, so 0.5 gives 0 and 2.5 gives 2, where std::round would give
    // 1 and 3. Values just off a half round to the nearest.
    const Case cases[] = {{0.5, 0},    {1.5, 2}, {2.5, 2},    {3.5, 4},    {2.4999, 2},
                          {2.5001, 3}, {0, 0},   {99.5, 100}, {-0.5, -0.0}};
    for (const auto& c : cases) {
        EXPECT_EQ(round_half_even(c.value), c.rounded) << c.value;
    }

    std::vector<core::AppInfo> apps;
    // Records 10 and 11 lie past the ten that count. Record 11 holds the keyword too, so counting
    // it would make the share of names 12, not 10.
    for (int i = 0; i < 12; ++i) {
        apps.push_back(app_info(std::to_string(i), i % 2 ? "Photo Editor Pro" : "Camera",
                                i < 10 ? std::optional<std::uint64_t>{99999} : std::nullopt));
    }
    // Ten records with full ratings (8 each) and five names holding the keyword (2 each).
    auto d = answer_difficulty(apps, 200, "photo editor");
    ASSERT_TRUE(d);
    // A record with 99999 ratings gives 8 * log10(99999 + 1) / 5 = 8, and ten of them give 80. The
    // keyword is found in the names whatever its case.
    EXPECT_DOUBLE_EQ(d->from_ratings, 80);
    EXPECT_DOUBLE_EQ(d->from_names, 10);
    EXPECT_EQ(d->value, 90);

    // 999 ratings give 8 * 3 / 5 = 4.8, and the name adds nothing since it does not hold the
    // keyword.
    std::vector<core::AppInfo> one = {app_info("1", "x", 999)};
    d = answer_difficulty(one, 1, "q");
    ASSERT_TRUE(d);
    EXPECT_NEAR(d->from_ratings, 8 * std::log10(1000.0) / 5, 1e-12);
    EXPECT_EQ(d->value, 5);  // 4.8
    // Fewer records than min(ids, 10): no difficulty; no ids and no records: 0.
    EXPECT_FALSE(answer_difficulty(one, 2, "q"));
    d = answer_difficulty({}, 0, "q");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->value, 0);
}

TEST(SearchAnswers, TopTextHasShortestNumbersAndNulls) {
    // JSON has no NaN, so a NaN rating is written as null like a missing one. A count of 0 stays
    // 0, and 4.0 keeps its decimal so that it still reads as a real number.
    const std::vector<TopEntry> entries = {
        {12, 4519, 4.61}, {40, std::nullopt, std::nullopt}, {41, 0, std::nan("")}, {42, 3, 4.0}};
    EXPECT_EQ(top_entries_json(entries), "[[12,4519,4.61],[40,null,null],[41,0,null],[42,3,4.0]]");
    EXPECT_EQ(top_entries_json({}), "[]");
}

TEST(SearchAnswers, ResolvingUnchangedListsKeepsEmptyAnswersApart) {
    const auto a = encode_app_ids(Ids{1, 2});
    const auto b = encode_app_ids(Ids{3});
    // A row is time, total and list blob. An empty blob with a total above 0 means "same as the
    // last full list"; with total 0 it is an answer without results. Row 4 is such an answer and
    // does not become the list to repeat, so row 5 reads back as {1, 2} from row 2.
    const std::vector<StoredResultList> lists = {
        {1, 1, {}},                          // unchanged with nothing before it
        {2, 2, a},  {3, 2, {}}, {4, 0, {}},  // a real answer without results
        {5, 2, {}},                          // still the same as the last full list
        {6, 1, b},  {7, 1, {}},
    };
    EXPECT_EQ(resolve_result_lists(lists),
              (std::vector<Ids>{{}, {1, 2}, {1, 2}, {}, {1, 2}, {3}, {3}}));
    // Both conditions are needed: a total above 0 and an empty blob.
    EXPECT_TRUE(result_list_unchanged(5, {}));
    EXPECT_FALSE(result_list_unchanged(0, {}));
    EXPECT_FALSE(result_list_unchanged(5, a));
}

// Gives the tests below one query for "photo editor", the present day and the present second.
// Answers are placed in time relative to `at`, and watch dates and expected ranks relative to
// `day`; the clock itself is not advanced.
class SearchAnswersStore : public ::testing::Test {
  protected:
    void SetUp() override {
        query = t.add_query("photo editor");
        day = t.today();
        at = t.clock.now_secs();
    }

    // A failed store is reported as a test failure and yields no changes, so the test runs on. The
    // error is read only on failure, because gtest evaluates the streamed message only then.
    Changes store(const SearchAnswer& answer, std::optional<std::int64_t> job = std::nullopt) {
        auto changes = store_search_answer(*t, query, answer, job);
        EXPECT_TRUE(changes) << db_error_debug(changes.error());
        return changes.value_or(Changes{});
    }

    // Sorted by app so that the tests can index the rows. A watched app outside the results has no
    // row here.
    std::vector<std::tuple<std::int64_t, std::int64_t>> ranks_on(std::int64_t d) {
        return t.all<std::int64_t, std::int64_t>(
            "SELECT app_id,rank FROM ranks WHERE query_id=?1 AND day=?2 ORDER BY app_id", query, d);
    }

    ResultsDb t;
    std::int64_t query = 0, day = 0, at = 0;
};

TEST_F(SearchAnswersStore, MainRoadOfTwoHundredApps) {
    // 100 watched App Store apps: keys 1000+3i, so every third app of the answer is watched.
    std::vector<std::int64_t> watched;
    for (int i = 0; i < 100; ++i) {
        watched.push_back(t.add_app("ios", std::to_string(1000 + 3 * i)));
        t.watch(watched.back(), day - 30);
    }
    const auto play = t.add_app("play", "1000");  // a Google Play app is never ranked
    t.watch(play, 0);

    SearchAnswer first;
    // The answers of this test, at - 3600, at and at + 60, must fall on one day: the single row
    // expected in checks depends on it.
    first.at = at - 3600;
    for (int i = 0; i < 200; ++i) {
        // Places 1, 5 and 9 are the names with the keyword among the first ten, which gives the 3
        // x 2 in the difficulty below.
        first.apps.push_back(app_info(std::to_string(1000 + i),
                                      i % 4 == 0 ? "Photo Editor" : "Camera", 100000, 4.5));
    }
    auto changes = store(first);
    // No earlier check: every watched App Store app moves from never checked.
    ASSERT_EQ(changes.size(), 100u);
    for (const auto& c : changes) {
        EXPECT_EQ(c.before, RankState::never_checked());
    }
    EXPECT_EQ(changes[0].now, RankState::ranked(1, 200));
    EXPECT_EQ(changes[99].now, RankState::not_in_results(200));  // key 1297 is not in the answer

    // The latest answer, the day's check, the result list and the ranks read back.
    Ids ids;
    for (int i = 0; i < 200; ++i) {
        ids.push_back(1000 + i);
    }
    EXPECT_EQ(latest_result_apps(*t, query).value(), ids);
    EXPECT_EQ((t.one<std::int64_t>("SELECT total FROM latest WHERE query_id=?1", query)), 200);
    EXPECT_EQ((t.one<std::int64_t>("SELECT difficulty FROM latest WHERE query_id=?1", query)),
              86);  // 10 x 8 from ratings, 3 x 2 from names
    const auto top = t.one<std::string>("SELECT top FROM latest WHERE query_id=?1", query);
    // One bracket opens the outer array and 50 open entries, so the latest answer keeps the first
    // 50 of its 200 apps.
    EXPECT_EQ(std::count(top.begin(), top.end(), '['), 51);
    // An entry starts with the row id of the app, not with its store key.
    EXPECT_TRUE(top.starts_with(fmt::format("[[{},100000,4.5],", watched[0]))) << top;
    auto day_top = check_top_on(*t, query, day).value();
    EXPECT_EQ(day_top.total, 200);
    // The day's check keeps ten apps, fewer than the latest answer does, but its total is still
    // the full 200.
    ASSERT_EQ(day_top.apps.size(), 10u);
    EXPECT_EQ(day_top.apps[9].key, "1009");
    EXPECT_EQ(decode_id_list(t.one<Blob>("SELECT apps FROM result_lists WHERE query_id=?1", query)),
              ids);
    auto ranks = ranks_on(day);
    // Key 1000 + 3 * 66 = 1198 is the last watched one in the answer, at place 199. That makes 67
    // ranked apps; the other 33 get no rank row.
    ASSERT_EQ(ranks.size(), 67u);
    EXPECT_EQ(ranks[0], (std::tuple<std::int64_t, std::int64_t>{watched[0], 1}));
    EXPECT_EQ(ranks[66], (std::tuple<std::int64_t, std::int64_t>{watched[66], 199}));
    // The 67 watched apps in the answer reuse their rows. The other 33 are the watched keys past
    // 1199, which the answer does not hold.
    EXPECT_EQ(t.one<std::int64_t>("SELECT count(*) FROM apps WHERE store='ios'"), 200 + 33);

    // A second answer the same day overwrites the day and takes its `before` from the first.
    SearchAnswer second = first;
    second.at = at;
    std::swap(second.apps[0], second.apps[3]);  // watched[0] and watched[1] swap places
    // Cutting the answer to 150 leaves the watched keys up to 1147, which is 50 apps.
    second.apps.resize(150);
    changes = store(second);
    EXPECT_EQ(changes.front(),
              (RankChange{watched[0], RankState::ranked(1, 200), RankState::ranked(4, 150)}));
    EXPECT_EQ(changes[1],
              (RankChange{watched[1], RankState::ranked(4, 200), RankState::ranked(1, 150)}));
    // Every other watched app changes too: its total did.
    EXPECT_EQ(changes.size(), 100u);
    EXPECT_EQ(changes[99], (RankChange{watched[99], RankState::not_in_results(200),
                                       RankState::not_in_results(150)}));
    EXPECT_EQ(t.one<std::int64_t>("SELECT count(*) FROM checks"), 1);
    EXPECT_EQ(t.one<std::int64_t>("SELECT total FROM checks"), 150);
    // The 17 apps ranked by the first answer but missing from the second must lose their rows for
    // the day, or this would still be 67.
    EXPECT_EQ(ranks_on(day).size(), 50u);
    // The history keeps a row for both answers of the day, unlike checks, where the second
    // replaced the first.
    EXPECT_EQ(t.one<std::int64_t>("SELECT count(*) FROM result_lists"), 2);

    // An unchanged list stores an empty blob and reads back as the previous list.
    SearchAnswer third = second;
    third.at = at + 60;
    // Places and total are the same as in the second answer, so there is no change to report.
    EXPECT_TRUE(store(third).empty());
    auto rows = t.all<std::int64_t, std::int64_t, Blob>(
        "SELECT at,total,apps FROM result_lists WHERE query_id=?1 ORDER BY at", query);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(std::get<2>(rows[2]).empty());
    std::vector<StoredResultList> lists;
    for (auto& [when, total, apps] : rows) {
        lists.push_back({when, total, apps});
    }
    const auto resolved = resolve_result_lists(lists);
    EXPECT_EQ(resolved[2], resolved[1]);
    EXPECT_EQ(resolved[2].size(), 150u);
    // The latest answer holds the whole list even when its history row has an empty blob, so
    // reading it needs no resolving.
    EXPECT_EQ(latest_result_apps(*t, query).value(), resolved[1]);
}

// The latest answer keeps the day its check is stored under, the local day of the time zone in
// force then: in Los Angeles at 17:30 of 1 March (01:30 UTC of 2 March), 1 March, however the
// zone moves after.
TEST_F(SearchAnswersStore, TheLatestAnswerKeepsTheDayOfItsCheck) {
    constexpr std::int64_t los_angeles = 1'772'415'000;
    constexpr std::int64_t march_1 = 20'513;
    {
        // The zone holds until the end of this block, so the expectations below run in the zone
        // that was in force before.
        velmora::testing::ScopedTimeZone zone("America/Los_Angeles");
        store(answer_of({1, 2}, los_angeles));
    }
    // Here the same second belongs to the next day. The day of the latest answer can therefore not
    // be worked out again from its time and has to be stored with it.
    EXPECT_EQ(day_of(los_angeles), march_1 + 1);
    EXPECT_EQ(t.one<std::int64_t>("SELECT day FROM latest WHERE query_id=?1", query), march_1);
    EXPECT_EQ(t.one<std::int64_t>("SELECT day FROM checks WHERE query_id=?1", query), march_1);
    // A minute later, but stored in the present zone: this answer goes under 2 March.
    store(answer_of({2, 1}, los_angeles + 60));
    EXPECT_EQ(t.one<std::int64_t>("SELECT day FROM latest WHERE query_id=?1", query), march_1 + 1);
}

TEST_F(SearchAnswersStore, EmptyAnswerIsStoredAsAnEmptyListWithDifficultyZero) {
    const auto app = t.add_app("ios", "1001");
    t.watch(app, day);
    store(answer_of({1, 2}, at - 10));
    SearchAnswer empty;
    empty.at = at;
    auto changes = store(empty);
    // Dropping out of an empty answer is a change like any other: from place 1 of 2 to not in
    // results, with total 0.
    EXPECT_EQ(changes, (Changes{{app, RankState::ranked(1, 2), RankState::not_in_results(0)}}));
    // With no ids and no records the difficulty is 0, not null. Null is kept for answers that have
    // ids but too few records.
    EXPECT_EQ((t.all<std::int64_t, Blob, std::string, std::optional<std::int64_t>,
                     std::optional<double>, std::optional<double>>(
                  "SELECT total,apps,top,difficulty,from_ratings,from_names FROM latest")),
              (std::vector<std::tuple<std::int64_t, Blob, std::string, std::optional<std::int64_t>,
                                      std::optional<double>, std::optional<double>>>{
                  {0, Blob{}, "[]", 0, 0.0, 0.0}}));
    // The check stores its empty top as an empty blob, while the latest answer stores the text
    // "[]".
    EXPECT_EQ(t.one<Blob>("SELECT top FROM checks"), Blob{});
    EXPECT_EQ((t.all<std::int64_t, Blob>("SELECT total,apps FROM result_lists ORDER BY at")),
              (std::vector<std::tuple<std::int64_t, Blob>>{{2, encode_app_ids(Ids{1001, 1002})},
                                                           {0, Blob{}}}));
    EXPECT_EQ(latest_result_apps(*t, query).value(), Ids{});

    // The same list as the newest full one after an empty answer is "unchanged" again, and
    // still reads back as that list.
    store(answer_of({1, 2}, at + 10));
    auto rows = t.all<std::int64_t, std::int64_t, Blob>(
        "SELECT at,total,apps FROM result_lists ORDER BY at");
    std::vector<StoredResultList> lists;
    for (auto& [when, total, apps] : rows) {
        lists.push_back({when, total, apps});
    }
    // The last row repeats the newest full list, reaching past the empty answer between them.
    // Without the total of 0 the middle row would also read back as {1001, 1002}.
    EXPECT_EQ(resolve_result_lists(lists), (std::vector<Ids>{{1001, 1002}, {}, {1001, 1002}}));
}

TEST_F(SearchAnswersStore, SharedIdsWithoutRecordsAndListsEqualToOlderOnes) {
    SearchAnswer shared;
    shared.source = "shared";
    shared.ids = {5, 6, 7};
    shared.at = at - 100;
    store(shared);
    // Bare ids bring no names or ratings, so no app rows are made from them.
    EXPECT_EQ(t.one<std::int64_t>("SELECT count(*) FROM apps"), 0);
    // Three ids without a record are too few for a difficulty, so it and its parts stay null while
    // the total is still 3.
    EXPECT_EQ((t.all<std::string, std::int64_t, std::string, std::optional<std::int64_t>,
                     std::optional<double>>(
                  "SELECT source,total,top,difficulty,from_ratings FROM latest")),
              (std::vector<std::tuple<std::string, std::int64_t, std::string,
                                      std::optional<std::int64_t>, std::optional<double>>>{
                  {"shared", 3, "[]", std::nullopt, std::nullopt}}));
    EXPECT_EQ(t.one<std::optional<std::int64_t>>("SELECT difficulty FROM checks"), std::nullopt);

    SearchAnswer other = shared;
    other.ids = {7, 6};
    other.at = at - 50;
    store(other);
    // Equal to an older list but not to the newest full one: stored in full.
    shared.at = at;
    store(shared);
    // An empty blob would read back as the newest full list, here {7, 6}, so the third answer has
    // to repeat {5, 6, 7} in full.
    EXPECT_EQ((t.all<Blob>("SELECT apps FROM result_lists ORDER BY at")),
              (std::vector<Blob>{encode_app_ids(Ids{5, 6, 7}), encode_app_ids(Ids{7, 6}),
                                 encode_app_ids(Ids{5, 6, 7})}));
    EXPECT_EQ(t.one<std::string>("SELECT source FROM result_lists WHERE at=?1", at), "shared");
}

TEST_F(SearchAnswersStore, WatchedAppsRankByTheFirstPlaceOfTheirKey) {
    const auto twice = t.add_app("ios", "1002");
    const auto plus = t.add_app("ios", "+1003");
    const auto letter = t.add_app("ios", "1004a");
    const auto minus = t.add_app("ios", "-1005");
    const auto empty = t.add_app("ios", "");
    for (const auto id : {twice, plus, letter, minus, empty}) {
        t.watch(id, 0);
    }
    SearchAnswer answer;
    answer.at = at;
    // The answer holds numbers close to the keys that must not match: 1004 for "1004a", 1005 for
    // "-1005" and 0 for the empty key. 1002 is there twice and ranks by place 2, and the total of
    // 7 counts both.
    answer.ids = {1001, 1002, 1003, 1002, 1004, 1005, 0};
    auto changes = store(answer);
    // Watched apps come in the order the database gives them.
    std::sort(changes.begin(), changes.end(),
              [](const RankChange& a, const RankChange& b) { return a.app < b.app; });
    EXPECT_EQ(changes,
              (Changes{{twice, RankState::never_checked(), RankState::ranked(2, 7)},
                       {plus, RankState::never_checked(), RankState::ranked(3, 7)},
                       {letter, RankState::never_checked(), RankState::not_in_results(7)},
                       {minus, RankState::never_checked(), RankState::not_in_results(7)},
                       {empty, RankState::never_checked(), RankState::not_in_results(7)}}));
}

TEST_F(SearchAnswersStore, BeforeIsNeverCheckedForAppsWatchedAfterThePreviousCheck) {
    const auto old_app = t.add_app("ios", "1001");
    const auto new_app = t.add_app("ios", "1002");
    t.watch(old_app, day - 10);
    store(answer_of({3}, at - 2 * 86400));
    // The watch starts the day after the check above, so that check says nothing about this app:
    // it is "never checked", not "not in results".
    t.watch(new_app, day - 1);
    const auto changes = store(answer_of({3, 2}, at));
    // The first app is in neither answer and is still reported, because the total went from 1 to
    // 2.
    EXPECT_EQ(changes,
              (Changes{{old_app, RankState::not_in_results(1), RankState::not_in_results(2)},
                       {new_app, RankState::never_checked(), RankState::ranked(2, 2)}}));
    // Same places and total the next day: no change.
    EXPECT_TRUE(store(answer_of({3, 2}, at + 86400)).empty());
    // An older day's answer compares with the newest check on or before its own day.
    EXPECT_EQ(store(answer_of({1}, at - 86400)),
              (Changes{{old_app, RankState::not_in_results(1), RankState::ranked(1, 1)},
                       {new_app, RankState::never_checked(), RankState::not_in_results(1)}}));
    // One check for each of the four days from day - 2 to day + 1.
    EXPECT_EQ(t.one<std::int64_t>("SELECT count(*) FROM checks"), 4);
}

TEST_F(SearchAnswersStore, AProductThatKeptItsPlaceComesWithTheChangesOfOthers) {
    const auto mine = t.add_app("ios", "1003");
    const auto rival = t.add_app("ios", "1004");
    const auto other = t.add_app("ios", "1005");
    t.add_product("Journal", mine);
    for (const auto id : {mine, rival, other}) {
        t.watch(id, day - 10);
    }
    store(answer_of({1, 2, 3, 4, 5}, at - 86400));
    // The competitor passes the product, which stays third: both places come back.
    auto changes = store(answer_of({4, 1, 3, 2, 5}, at));
    std::sort(changes.begin(), changes.end(),
              [](const RankChange& a, const RankChange& b) { return a.app < b.app; });
    // The product's app has the same place before and now, and comes along because the rival
    // moved. The third watched app stayed fifth and belongs to no product, so it is left out.
    EXPECT_EQ(changes, (Changes{{mine, RankState::ranked(3, 5), RankState::ranked(3, 5)},
                                {rival, RankState::ranked(4, 5), RankState::ranked(1, 5)}}));
    // Nothing else moved: nothing comes back, the product's place either.
    EXPECT_TRUE(store(answer_of({4, 1, 3, 2, 5}, at + 86400)).empty());
    // A watched app of no product that kept its place stays out.
    changes = store(answer_of({1, 4, 3, 2, 5}, at + 2 * 86400));
    std::sort(changes.begin(), changes.end(),
              [](const RankChange& a, const RankChange& b) { return a.app < b.app; });
    // The rival went from first to second as app 1001, which nobody watches, passed it. That one
    // move brings the product's unchanged place back again.
    EXPECT_EQ(changes, (Changes{{mine, RankState::ranked(3, 5), RankState::ranked(3, 5)},
                                {rival, RankState::ranked(1, 5), RankState::ranked(2, 5)}}));
}

TEST_F(SearchAnswersStore, UnknownQueryStoresNothingAndTheJobIsFinishedOnlyOnSuccess) {
    // Sets up one run with two running jobs, the first of them for this query, and an earlier
    // failure of the query. The doubled braces are fmt's way to write {} in the text.
    t.exec(fmt::format(
        "INSERT INTO runs (id,started) VALUES (1,{0});"
        "INSERT INTO jobs (id,kind,key,source,payload,priority,state,next_at,created_at,run_id) "
        "VALUES (5,'search','search:{1}','apple_search','{{}}',0,'running',0,{0},1),"
        "(6,'search','search:x','apple_search','{{}}',0,'running',0,{0},1);"
        "INSERT INTO failures VALUES ({1},{0},'Timeout')",
        at, query));
    auto failed = store_search_answer(*t, 9999, answer_of({1}, at), 5);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, DbErrorKind::not_found);
    for (const char* table : {"apps", "latest", "checks", "result_lists"}) {
        EXPECT_EQ(t.one<std::int64_t>(fmt::format("SELECT count(*) FROM {}", table)), 0) << table;
    }
    // The failed store was given job 5 and must leave it in place, or the work would count as done
    // with nothing stored.
    EXPECT_EQ(t.one<std::int64_t>("SELECT count(*) FROM jobs"), 2);

    SearchAnswer shared = answer_of({1}, at);
    shared.source = "shared";
    // Success clears the query's failure, removes the job and counts it in the run as done, and
    // also as shared because of the answer's source.
    store(shared, 5);
    EXPECT_EQ(t.one<std::int64_t>("SELECT count(*) FROM failures"), 0);
    EXPECT_EQ(t.one<std::int64_t>("SELECT count(*) FROM jobs WHERE id=5"), 0);
    EXPECT_EQ(
        (t.all<std::int64_t, std::int64_t, std::int64_t>("SELECT done,failed,shared FROM runs")),
        (std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t>>{{1, 0, 1}}));
    store(answer_of({1}, at + 1), 6);
    // The second answer is not from the shared source, so done rises to 2 while shared stays at 1.
    EXPECT_EQ(
        (t.all<std::int64_t, std::int64_t, std::int64_t>("SELECT done,failed,shared FROM runs")),
        (std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t>>{{2, 0, 1}}));
    // Both jobs of the run are gone, so it is finished. The time is `at`, not the at + 1 of the
    // last answer.
    EXPECT_EQ(t.one<std::optional<std::int64_t>>("SELECT finished FROM runs"), at);
}

TEST_F(SearchAnswersStore, AFailureAfterTheUpsertsRollsEverythingBack) {
    const auto app = t.add_app("ios", "1001");
    t.watch(app, 0);
    // The previous check holds a rank that does not fit 32 bits.
    t.exec(
        fmt::format("INSERT INTO checks VALUES ({0},{1},5,NULL,1,x'');"
                    "INSERT INTO ranks VALUES ({0},{2},{1},8589934592)",
                    query, day - 1, app));
    // The store has to read the app's earlier rank to work out the change, and 8589934592 is 2 to
    // the 33rd. It fails there instead of cutting the number down to 32 bits.
    auto failed = store_search_answer(*t, query, answer_of({1, 2, 3}, at));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, DbErrorKind::sql);
    // The one app is the watched row added above. New rows for 1002 and 1003 must not outlive the
    // failed store, and the one check left is the earlier day's.
    EXPECT_EQ(t.one<std::int64_t>("SELECT count(*) FROM apps"), 1);
    EXPECT_EQ(t.one<std::int64_t>("SELECT count(*) FROM latest"), 0);
    EXPECT_EQ(t.one<std::int64_t>("SELECT count(*) FROM checks"), 1);
    EXPECT_EQ(t.one<std::int64_t>("SELECT count(*) FROM result_lists"), 0);
}

TEST_F(SearchAnswersStore, ResultListRowReaderStopsOnAnotherType) {
    store(answer_of({1, 2}, at - 1));
    store(answer_of({2}, at));
    // The third row has text in the blob column. It has the latest time, so the reader meets it
    // after two good rows.
    t.exec(fmt::format("INSERT INTO result_lists VALUES ({},{},'device',1,'text')", query, at + 1));
    auto r = read_connection(*t);
    auto rows = r->prepare("SELECT at,apps FROM result_lists WHERE query_id=?1 ORDER BY at");
    ASSERT_TRUE(rows);
    ASSERT_TRUE(rows->bind(1, query));
    auto row = next_result_list_row(*rows);
    // Two layers are tested: the call may fail, and a call that succeeds may still have no row to
    // give.
    ASSERT_TRUE(row && *row);
    EXPECT_EQ((*row)->at, at - 1);
    EXPECT_EQ(decode_id_list((*row)->apps), (Ids{1001, 1002}));
    // The statement does not select the total, so the row comes without one.
    EXPECT_EQ((*row)->total, std::nullopt);
    row = next_result_list_row(*rows);
    ASSERT_TRUE(row && *row);
    row = next_result_list_row(*rows);
    // A value of the wrong type is an error and not the end of the rows, so a loop over them
    // cannot mistake it for a complete history.
    ASSERT_FALSE(row);
    EXPECT_EQ(row.error().kind, DbErrorKind::sql);
}

}  // namespace
}  // namespace velmora::db
