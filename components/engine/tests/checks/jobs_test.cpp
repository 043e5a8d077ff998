/*
 * Checks that the job builders fill in the kind, key, source, payload and priority that the queue
 * works with. One table holds a built job beside its expected parts, and a loop compares them
 * field by field. The loop also asks source_of_kind about the same kind, so a builder and that
 * mapping cannot drift apart unnoticed. A second test fixes the names and the order of the job
 * sources.
 */
#include "velmora/engine/checks/jobs.hpp"

#include <gtest/gtest.h>

namespace velmora::engine {
namespace {

// A key does not repeat the whole payload: the developer key leaves out the country, so the key
// alone does not tell gb from another country.
TEST(JobBuilders, KeysSourcesAndPayloads) {
    struct Case {
        db::NewJob job;
        std::string kind, key, source;
        nlohmann::json payload;
        std::int64_t priority;
    };
    // A lookup key names only the first store key of its batch: 1, 2 and 3 give lookup:de:1, while
    // the payload carries all three. An empty batch still builds a job, with nothing after the
    // last colon.
    const std::vector<std::string> three = {"1", "2", "3"};
    const std::vector<Case> cases = {
        {chart_job(core::ChartKind::free, "6014", "us", 2),
         "chart",
         "chart:free:6014:us",
         "apple_feeds",
         {{"kind", "free"}, {"category", "6014"}, {"country", "us"}},
         2},
        {lookup_jobs(three, "de", 1),
         "lookup",
         "lookup:de:1",
         "apple_search",
         {{"keys", {"1", "2", "3"}}, {"country", "de"}},
         1},
        {lookup_jobs({}, "de", 1),
         "lookup",
         "lookup:de:",
         "apple_search",
         {{"keys", nlohmann::json::array()}, {"country", "de"}},
         1},
        {developer_job("284882218", "gb"),
         "developer",
         "developer:284882218",
         "apple_search",
         {{"id", "284882218"}, {"country", "gb"}},
         3},
        {page_job("389801252", "us", 1),
         "page",
         "page:389801252:us",
         "apple_page",
         {{"key", "389801252"}, {"country", "us"}},
         1},
        {play_job("com.example.app", "de", 3),
         "play",
         "play:com.example.app:de",
         "play",
         {{"key", "com.example.app"}, {"country", "de"}},
         3},
        {reviews_job("42", "fr", 0),
         "reviews",
         "reviews:42:fr",
         "apple_feeds",
         {{"key", "42"}, {"country", "fr"}},
         0},
        {hints_job("photo", "us", 1),
         "hints",
         "hints:photo:us",
         "apple_hints",
         {{"start", "photo"}, {"country", "us"}},
         1},
        {reach_job("us", "to do list", 3),
         "reach",
         "reach:us:to do list",
         "apple_hints",
         {{"word", "to do list"}, {"country", "us"}},
         3},
        {search_job(12, 0), "search", "search:12", "apple_search", nlohmann::json::object(), 0},
        {playsearch_job(12, 2), "playsearch", "playsearch:12", "play_search",
         nlohmann::json::object(), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(c.job.kind, c.kind);
        EXPECT_EQ(c.job.key, c.key);
        EXPECT_EQ(source_name(c.job.source), c.source);
        EXPECT_EQ(c.job.payload, c.payload);
        EXPECT_EQ(c.job.priority, c.priority);
        // Search jobs name their query through query_id and carry an empty payload; the other
        // kinds must leave it unset.
        EXPECT_EQ(c.job.query_id.has_value(), c.kind == "search" || c.kind == "playsearch");
        // The builder's source is the worker that the kind belongs to.
        EXPECT_EQ(source_name(source_of_kind(c.kind)), c.source);
    }
}

TEST(JobBuilders, SourceNamesInSourceOrder) {
    std::vector<std::string> names;
    for (auto s : stores::all_job_sources)
        names.emplace_back(source_name(s));
    EXPECT_EQ(names, (std::vector<std::string>{"apple_search", "apple_page", "apple_feeds",
                                               "apple_hints", "play", "play_search"}));
}

}  // namespace
}  // namespace velmora::engine
