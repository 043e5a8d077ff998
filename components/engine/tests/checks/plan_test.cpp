/*
 * Runs plan_run on a seeded database and reads back the jobs it queued. Tests set up products,
 * apps, rivals and tracked words, set the age of a search's last answer where that matters, and
 * compare keys and priorities. Queued jobs stay in the table between plans, so a test that plans
 * again deletes them first; otherwise the second result would include the first.
 */
#include "velmora/engine/checks/plan.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "checks/support/check_engine.hpp"

namespace velmora::engine {
namespace {

class PlanTest : public testing::CheckEngineTest {
  protected:
    // Replaces an earlier answer of the same query, so a test can change the age of a search by
    // calling this again.
    void answered(std::int64_t query_id, std::int64_t at) {
        exec(
            fmt::format("INSERT OR REPLACE INTO latest (query_id,at,total,apps,top) "
                        "VALUES ({},{},0,X'','[]')",
                        query_id, at));
    }
    // Jobs of a kind as "key=priority", in key order.
    std::vector<std::string> queued(const std::string& kind) {
        auto reader = db::read_connection(*db);
        auto rows = reader
                        ->query_all<std::string, std::int64_t>(
                            "SELECT key,priority FROM jobs WHERE kind='" + kind + "' ORDER BY key")
                        .value();
        std::vector<std::string> out;
        for (const auto& [key, priority] : rows)
            out.push_back(fmt::format("{}={}", key, priority));
        return out;
    }
};

TEST_F(PlanTest, SearchesAreDueByTheirRules) {
    product(1, "idea", "Idea", std::nullopt, {"us"});
    track(1, 1, "a", "us");
    track(1, 2, "b", "us");
    track(1, 3, "c", "us");
    // The 600 seconds of a manual plan are exclusive: query 1 is still fresh, query 2 is one
    // second past the limit, and query 3 has no answer at all.
    answered(1, kStart - 600);
    answered(2, kStart - 601);
    ASSERT_EQ(plan_run(*engine, true, std::nullopt).value(), 5u);  // 2, 3 and three reach words
    EXPECT_EQ(queued("search"), (std::vector<std::string>{"search:2=3", "search:3=3"}));
    const auto sent = types(take_events());
    EXPECT_EQ(sent, std::vector<std::string>{"progress"});

    // Not manual: due by days. Ideas every 7 days by default, apps every 1 or 3.
    exec("DELETE FROM jobs");
    app(10, "100", "Notes");
    product(2, "app", "Notes Pro", 10, {"us"});
    track(2, 1, "a", "us");  // now tracked by an app as well: appsEvery, priority 1
    // Both answers are one day old, which is enough for query 1 but not for query 2. Query 3 was
    // never answered and stays due in the three plans below.
    answered(1, kStart - 86400);
    answered(2, kStart - 86400);  // only ideas: 7 days
    ASSERT_TRUE(plan_run(*engine, false, std::nullopt));
    EXPECT_EQ(queued("search"), (std::vector<std::string>{"search:1=1", "search:3=3"}));
    exec("DELETE FROM jobs");
    // With an interval of 3 the day-old answer to query 1 is too recent; exactly three days, set
    // further down, makes it due again.
    set_settings([](Settings& s) { s.apps_every = 3; });
    ASSERT_TRUE(plan_run(*engine, false, std::nullopt));
    EXPECT_EQ(queued("search"), (std::vector<std::string>{"search:3=3"}));
    exec("DELETE FROM jobs");
    answered(1, kStart - 3 * 86400);
    ASSERT_TRUE(plan_run(*engine, false, std::nullopt));
    EXPECT_EQ(queued("search"), (std::vector<std::string>{"search:1=1", "search:3=3"}));
}

TEST_F(PlanTest, AProductCheckIsUrgentOnlyForSearchesAndLookups) {
    app(10, "100", "Notes");
    app(11, "110", "Rival");
    product(1, "app", "Notes Pro", 10, {"us", "de"});
    rival(5, 1, "Rival", 11);
    track(1, 1, "a", "us");
    ASSERT_TRUE(plan_run(*engine, true, 1));
    EXPECT_EQ(queued("search"), std::vector<std::string>{"search:1=0"});
    EXPECT_EQ(queued("lookup"), (std::vector<std::string>{"lookup:de:100=0", "lookup:us:100=0"}));
    // The rival's page is planned for us alone, while its reviews are planned for both countries,
    // one step less urgent than those of the product's own app.
    EXPECT_EQ(queued("page"),
              (std::vector<std::string>{"page:100:de=2", "page:100:us=1", "page:110:us=2"}));
    EXPECT_EQ(queued("reviews"),
              (std::vector<std::string>{"reviews:100:de=2", "reviews:100:us=2", "reviews:110:de=3",
                                        "reviews:110:us=3"}));
    EXPECT_TRUE(queued("developer").empty());
}

TEST_F(PlanTest, LookupsInBatchesOf150) {
    product(1, "unreleased", "Soon", std::nullopt, {"us"});
    // The keys 1000 to 1319 fill two batches of 150 and leave 20 for the last, which therefore
    // starts at 1300. The product has no app of its own that could shift these limits.
    for (int i = 0; i < 320; ++i) {
        app(100 + i, fmt::format("{}", 1000 + i), "R");
        rival(100 + i, 1, "R", 100 + i);
    }
    ASSERT_TRUE(plan_run(*engine, false, std::nullopt));
    const auto lookups = queued("lookup");
    EXPECT_EQ(lookups, (std::vector<std::string>{"lookup:us:1000=1", "lookup:us:1150=1",
                                                 "lookup:us:1300=1"}));
    EXPECT_EQ(
        value<std::int64_t>(
            "SELECT json_array_length(payload,'$.keys') FROM jobs WHERE key='lookup:us:1300'"),
        20);
}

TEST_F(PlanTest, AtMost200ReachJobsNeverMeasuredFirst) {
    product(1, "idea", "Idea", std::nullopt, {"us"});
    for (int i = 0; i < 250; ++i)
        track(1, 1 + i, fmt::format("word{:03}", i), "us");
    // The first 100 words were measured 2 to 11 days ago, which leaves 150 never measured. Those
    // all get in with priority 3, and the remaining 50 places go to measured words under another
    // priority.
    for (int i = 0; i < 100; ++i) {
        exec(fmt::format("INSERT INTO reach VALUES ('us','word{:03}',{},1,1)", i,
                         db::day_of(kStart) - 2 - i % 10));
    }
    ASSERT_TRUE(plan_run(*engine, false, std::nullopt));
    EXPECT_EQ(count("jobs WHERE kind='reach'"), 200);
    EXPECT_EQ(count("jobs WHERE kind='reach' AND priority=3"), 150);
}

TEST_F(PlanTest, ASharedCompetitorIsOneJob) {
    app(10, "100", "A");
    app(11, "110", "Shared rival");
    app(12, "120", "B");
    product(1, "app", "A", 10, {"us"});
    product(2, "app", "B", 12, {"us"});
    rival(5, 1, "Shared", 11);
    rival(6, 2, "Shared", 11);
    ASSERT_TRUE(plan_run(*engine, false, std::nullopt));
    EXPECT_EQ(queued("page"),
              (std::vector<std::string>{"page:100:us=1", "page:110:us=2", "page:120:us=1"}));
    // A paused product adds nothing; nothing due plans nothing and opens no run.
    exec("DELETE FROM jobs; DELETE FROM runs; UPDATE products SET paused=1");
    // Drops the events of the first plan, so the progress event found below can only come from the
    // second, which planned nothing.
    take_events();
    ASSERT_EQ(plan_run(*engine, false, std::nullopt).value(), 0u);
    EXPECT_EQ(count("runs"), 0);
    EXPECT_EQ(types(take_events()), std::vector<std::string>{"progress"});
}

}  // namespace
}  // namespace velmora::engine
