/*
 * Stores answers, apps and failures in a test database and checks what the result readers make of
 * them. The readers work on different rows: the latest answer of a query, the check of one day,
 * and the failures of tracked queries. Some rows are then overwritten with raw SQL to show how a
 * reader treats a cut-off list or a value of the wrong type.
 */
#include "velmora/db/results/result_readers.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "results_fixture.hpp"
#include "velmora/db/results/search_answers.hpp"

namespace velmora::db {
namespace {

using testing::ResultsDb;
using Ids = std::vector<std::uint64_t>;
using Places = std::vector<std::optional<std::int64_t>>;

// The assertion returns from this helper alone: a failed store marks the test as failed, but the
// caller runs on.
void store_ids(ResultsDb& t, std::int64_t query, Ids ids, std::int64_t at) {
    SearchAnswer answer;
    answer.ids = std::move(ids);
    answer.at = at;
    ASSERT_TRUE(store_search_answer(*t, query, answer));
}

TEST(ResultReaders, LatestAnswersOfACountryWithPlacesOfRequestedIds) {
    ResultsDb t;
    const auto q1 = t.add_query("notes");
    const auto q2 = t.add_query("todo");
    const auto ipad = t.add_query("notes", "us", "ipad");
    const auto gb = t.add_query("notes", "gb");
    t.add_query("empty");  // no answer: not listed
    store_ids(t, q1, {10, 20, 30, 20}, 100);
    store_ids(t, q2, {}, 100);
    store_ids(t, ipad, {10}, 100);
    store_ids(t, gb, {10}, 100);
    // A stored list cut off in its last value reads up to it.
    t.exec(fmt::format("UPDATE latest SET apps=x'1e0aac' WHERE query_id={}", q2));

    const Ids wanted = {20, 99, 10, 20, 30};
    auto results = latest_results_in(*t, "us", core::Platform::iphone, wanted).value();
    // The test relies on no order from the reader, so it sorts by query before indexing.
    std::sort(results.begin(), results.end(),
              [](const auto& a, const auto& b) { return a.query < b.query; });
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].query, q1);
    EXPECT_EQ(results[0].text, "notes");
    EXPECT_EQ(results[0].total, 4);
    EXPECT_EQ(results[0].difficulty, std::nullopt);
    // 20 is at 2 and 4: its first place counts; asked twice, only its first entry is placed.
    EXPECT_EQ(results[0].places, (Places{2, std::nullopt, 1, std::nullopt, 3}));
    EXPECT_EQ(results[1].places, (Places{std::nullopt, std::nullopt, 2, std::nullopt, 1}));

    // With no ids requested the queries are still listed, with no places.
    results = latest_results_in(*t, "us", core::Platform::iphone, Ids{}).value();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(results[0].places.empty());
    EXPECT_EQ(latest_results_in(*t, "us", core::Platform::ipad, Ids{10}).value().at(0).places,
              (Places{1}));
    EXPECT_TRUE(latest_results_in(*t, "fr", core::Platform::iphone, Ids{10}).value().empty());

    EXPECT_EQ(latest_result_apps(*t, q1).value(), (Ids{10, 20, 30, 20}));
    EXPECT_EQ(latest_result_apps(*t, q2).value(), (Ids{30, 10}));
    // An unknown query gives an empty list, not an error.
    EXPECT_EQ(latest_result_apps(*t, 12345).value(), Ids{});
}

TEST(ResultReaders, DayTopListsTheStoredAppsInOrder) {
    ResultsDb t;
    const auto query = t.add_query("notes");
    const auto a = t.add_app("ios", "30", "Thirty");
    const auto b = t.add_app("ios", "10", "Ten");
    t.add_app("play", "20", "Play twenty");  // only App Store rows count
    const auto day = t.today();
    store_ids(t, query, {30, 20, 10, 1, 2, 3, 4, 5, 6, 7, 8}, t.clock.now_secs());

    auto top = check_top_on(*t, query, day).value();
    EXPECT_EQ(top.day, day_text(day));
    // The total counts all 11 ids of the answer, while the apps are those with an App Store row:
    // 30 and 10. They keep the order of the answer, not that of their keys.
    EXPECT_EQ(top.total, 11);
    ASSERT_EQ(top.apps.size(), 2u);
    EXPECT_EQ(top.apps[0].id, a);
    EXPECT_EQ(top.apps[0].name, "Thirty");
    EXPECT_EQ(top.apps[1].id, b);

    // A day without a check is no error: it comes back with its day text, no total and no apps.
    // The missing total tells it from an empty answer, whose total is 0.
    top = check_top_on(*t, query, day - 1).value();
    EXPECT_EQ(top.day, day_text(day - 1));
    EXPECT_EQ(top.total, std::nullopt);
    EXPECT_TRUE(top.apps.empty());

    // Text where the list blob belongs must give an error, not an empty list.
    t.exec("UPDATE checks SET top='text'");
    EXPECT_EQ(check_top_on(*t, query, day).error().kind, DbErrorKind::sql);
}

TEST(ResultReaders, FailuresOfTrackedQueriesNewestFirst) {
    ResultsDb t;
    const auto product = t.add_product("Notes", std::nullopt);
    const auto old = t.add_query("old answer");
    const auto never = t.add_query("never answered", "gb");
    const auto untracked = t.add_query("untracked");
    t.track(product, old);
    t.track(product, never);
    // This answer is older than the failure at 100, so that failure is listed with has_old set.
    store_ids(t, old, {1}, 50);
    // The untracked query has the newest failure, so it would come first if tracking were not
    // looked at.
    t.exec(
        fmt::format("INSERT INTO failures VALUES ({},100,'Timeout'),({},200,'Offline'),"
                    "({},300,'Slowed')",
                    old, never, untracked));
    auto failures = list_check_failures(*t).value();
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[0].query, never);
    EXPECT_EQ(failures[0].text, "never answered");
    EXPECT_EQ(failures[0].country, "gb");
    EXPECT_EQ(failures[0].at, 200);
    EXPECT_EQ(failures[0].reason, "Offline");
    EXPECT_FALSE(failures[0].has_old);
    EXPECT_EQ(failures[1].query, old);
    EXPECT_TRUE(failures[1].has_old);
}

}  // namespace
}  // namespace velmora::db
