/*
 * Checks the calls that put store searches into the job queue at once: a check of chosen queries,
 * a comparison of one keyword across countries, and the builders of the search jobs. The engine
 * tests make a call, then read the jobs and runs tables and the events that were sent. Events pile
 * up until take_events collects them, so a test with two calls has to drain the first call's
 * events before it judges the second. A plain table test at the end covers the rule for remote
 * ids.
 */
#include "velmora/engine/library/checks_at_once.hpp"

#include <gtest/gtest.h>

#include "checks/support/check_engine.hpp"

namespace velmora::engine {
namespace {

using List = std::vector<std::string>;

class ChecksAtOnce : public testing::CheckEngineTest {
  protected:
    // A stored latest answer of the query, `ago` seconds old.
    void answered(std::int64_t query_id, std::int64_t ago) {
        exec(
            fmt::format("INSERT OR REPLACE INTO latest (query_id,at,total,apps,top) "
                        "VALUES ({},{},0,X'','[]')",
                        query_id, kStart - ago));
    }
};

TEST_F(ChecksAtOnce, SearchJobsRunNowAndPlannedOnesLater) {
    const auto now = search_jobs({7, 3});
    // Jobs keep the order of the ids given, 7 before 3, and are not sorted.
    ASSERT_EQ(now.size(), 2u);
    EXPECT_EQ(now[0].key, "search:7");
    EXPECT_EQ(now[1].key, "search:3");
    EXPECT_EQ(now[0].source, core::JobSource::apple_search);
    EXPECT_EQ(now[0].priority, 0);
    EXPECT_EQ(now[0].query_id, 7);
    EXPECT_EQ(now[0].payload, nlohmann::json::object());
    const auto planned = planned_search_jobs({7});
    ASSERT_EQ(planned.size(), 1u);
    // The lower number is the more urgent: 1 for a planned search against 0 for one that runs now.
    EXPECT_EQ(planned[0].priority, 1);
    EXPECT_TRUE(planned_search_jobs({}).empty());
}

TEST_F(ChecksAtOnce, AnEmptyListStillWakesTheWorkersAndSendsProgress) {
    ASSERT_TRUE(check_queries_now(*engine, {}));
    EXPECT_EQ(count("jobs"), 0);
    EXPECT_EQ(count("runs"), 0);
    EXPECT_EQ(types(take_events()), List{"progress"});
}

TEST_F(ChecksAtOnce, AQueuedRetryBecomesUrgentAndDueInsteadOfASecondJob) {
    product(1, "app", "Mine", std::nullopt, {"us"});
    track(1, 10, "photo", "us");
    // The key has the same form that search_jobs builds, so the request for query 10 meets this
    // waiting job. It starts an hour away at priority 2. The doubled braces are fmt's escape and
    // store the JSON text {}.
    exec(
        fmt::format("INSERT INTO jobs (kind,key,source,payload,priority,next_at,created_at,"
                    "query_id) VALUES ('search','search:10','apple_search','{{}}',2,{},{},10)",
                    kStart + 3600, kStart));
    ASSERT_TRUE(check_queries_now(*engine, {10}));
    EXPECT_EQ(count("jobs"), 1);
    EXPECT_EQ(value<std::int64_t>("SELECT priority FROM jobs"), 0);
    EXPECT_LE(value<std::int64_t>("SELECT next_at FROM jobs"), kStart);
    EXPECT_EQ(count("jobs WHERE run_id IS NOT NULL"), 1);  // joins a new manual run
    EXPECT_TRUE(engine->run_active.load());
    EXPECT_EQ(types(take_events()), List{"progress"});
}

TEST_F(ChecksAtOnce, CompareReadsTwelveCodesAndSkipsUnknownOnes) {
    // The limit of twelve counts the codes as given, before unknown ones fall out. The codes us to
    // ca make twelve, xx is dropped, eleven rows stay, and au and nz are not reached.
    const List codes{"us", "xx", "de", "fr", "gb", "it", "es",
                     "jp", "kr", "br", "mx", "ca", "au", "nz"};
    auto rows = compare_across_countries(*engine, "Photo Editor", codes, core::Platform::iphone);
    ASSERT_TRUE(rows) << api_error_text(rows.error());
    ASSERT_EQ(rows->size(), 11u);
    EXPECT_EQ((*rows)[0].country, "us");
    EXPECT_EQ((*rows)[1].country, "de");
    EXPECT_EQ(rows->back().country, "ca");
    for (const auto& row : *rows) {
        EXPECT_TRUE(row.waiting) << row.country;
        EXPECT_EQ(row.detail, std::nullopt) << row.country;
    }
    EXPECT_EQ(count("keywords"), 1);
    EXPECT_EQ(count("queries"), 11);
    // These searches are urgent but join no run, unlike the one queued by check_queries_now above.
    EXPECT_EQ(count("jobs WHERE priority=0 AND run_id IS NULL"), 11);
    EXPECT_EQ(types(take_events()), List{"progress"});
}

TEST_F(ChecksAtOnce, ACompareOfFreshAnswersQueuesNothingAndSendsNothing) {
    auto first = compare_across_countries(*engine, "maps", {"us"}, core::Platform::iphone);
    ASSERT_TRUE(first);
    // The first call queued a search for this query. Without the delete that job would still be
    // there and hide whether the second call adds one.
    exec("DELETE FROM jobs");
    answered((*first)[0].query_id, 60);
    (void)take_events();  // the first call's "progress"
    auto again = compare_across_countries(*engine, "maps", {"us"}, core::Platform::iphone);
    ASSERT_TRUE(again);
    ASSERT_EQ(again->size(), 1u);
    EXPECT_FALSE((*again)[0].waiting);
    ASSERT_TRUE((*again)[0].detail);
    EXPECT_EQ((*again)[0].detail->checked_at, kStart - 60);
    EXPECT_EQ(count("jobs"), 0);
    EXPECT_TRUE(take_events().empty());
}

TEST(RemoteId, LettersDigitsAndHyphensUpTo63Bytes) {
    struct Case {
        std::string id;
        bool ok;
    };
    // The length limit sits between 63 and 64 bytes. A letter outside ASCII is refused, as are the
    // underscore, the space, the dot and the slash.
    const Case cases[] = {
        {"a", true},
        {"A-1", true},
        {std::string(63, 'x'), true},
        {"", false},
        {std::string(64, 'x'), false},
        {"a_b", false},
        {"a b", false},
        {"caf\xC3\xA9", false},
        {"../x", false},
    };
    for (const auto& c : cases) {
        auto got = check_remote_id(c.id);
        EXPECT_EQ(got.has_value(), c.ok) << c.id;
        if (got) {
            EXPECT_EQ(*got, c.id);
        } else {
            EXPECT_EQ(got.error(), not_found_error());
        }
    }
}

}  // namespace
}  // namespace velmora::engine
