// The age rules of cached answers differ on purpose at their boundaries; this table holds them
// side by side so that a change to one shows against the others.

#include <gtest/gtest.h>

#include <functional>

#include "checks/support/check_engine.hpp"
#include "velmora/db/results/suggestions.hpp"
#include "velmora/engine/library/checks_at_once.hpp"
#include "velmora/engine/research/suggestion_views.hpp"
#include "velmora/engine/research/suggestions.hpp"

namespace velmora::engine {
namespace {

using List = std::vector<std::string>;

class FreshnessBoundaries : public testing::CheckEngineTest {
  protected:
    void cache_list(std::int64_t ago) {
        clock.set_now_secs(kStart - ago);
        ASSERT_TRUE(db::store_suggestions(*db, "us", "maps", List{"maps old"}));
        clock.set_now_secs(kStart);
    }

  public:
    // Whether each rule takes a list or answer stored `ago` seconds before now as fresh.
    bool week_rule(std::int64_t ago) {
        cache_list(ago);
        source->hints.add("maps:us", List{"maps new"});
        const auto before = source->count("hints:");
        EXPECT_TRUE(fetch_suggestions(*engine, "maps", "us"));
        return source->count("hints:") == before;
    }
    bool worker_day_rule(std::int64_t ago) {
        cache_list(ago);
        return db::fresh_suggestions(*db, "us", "maps", 86'400).value().has_value();
    }
    bool lists_rule(std::int64_t ago) {
        cache_list(ago);
        EXPECT_TRUE(suggestion_lists(*engine, {{"maps", "us"}}));
        return count("jobs") == 0;
    }
    bool compare_rule(std::int64_t ago) {
        auto first = compare_across_countries(*engine, "maps", {"us"}, core::Platform::iphone);
        EXPECT_TRUE(first);
        exec("DELETE FROM jobs");
        exec(
            fmt::format("INSERT OR REPLACE INTO latest (query_id,at,total,apps,top) VALUES "
                        "({},{},0,X'','[]')",
                        (*first)[0].query_id, kStart - ago));
        auto again = compare_across_countries(*engine, "maps", {"us"}, core::Platform::iphone);
        EXPECT_TRUE(again);
        return !(*again)[0].waiting && count("jobs") == 0;
    }
};

TEST_F(FreshnessBoundaries, EachRuleAtItsEdge) {
    using Rule = bool (FreshnessBoundaries::*)(std::int64_t);
    struct Case {
        const char* rule;
        Rule check;
        std::int64_t age;
        bool fresh;
    };
    const Case cases[] = {
        // Interactive research: a week, exactly a week old is asked again.
        {"research week", &FreshnessBoundaries::week_rule, 604'799, true},
        {"research week", &FreshnessBoundaries::week_rule, 604'800, false},
        // The workers' one-day rule over the same reader: exactly a day old is stale.
        {"worker day", &FreshnessBoundaries::worker_day_rule, 86'399, true},
        {"worker day", &FreshnessBoundaries::worker_day_rule, 86'400, false},
        // Raw lists: exactly a day old is still fresh.
        {"suggest lists", &FreshnessBoundaries::lists_rule, 86'400, true},
        {"suggest lists", &FreshnessBoundaries::lists_rule, 86'401, false},
        // Comparison across countries: fresh under 86,401 seconds.
        {"compare", &FreshnessBoundaries::compare_rule, 86'400, true},
        {"compare", &FreshnessBoundaries::compare_rule, 86'401, false},
    };
    for (const auto& c : cases) {
        exec("DELETE FROM suggestions");
        exec("DELETE FROM jobs");
        EXPECT_EQ((this->*c.check)(c.age), c.fresh) << c.rule << " at " << c.age << " s";
    }
}

}  // namespace
}  // namespace velmora::engine
