/*
 * Checks the name, label and pace of each listed job source and that parsing a name leads back to
 * its source.
 */
#include "velmora/stores/limit/job_source.hpp"

#include <gtest/gtest.h>

namespace velmora::stores {
namespace {

TEST(JobSource, NamesLabelsAndPaces) {
    struct Row {
        JobSource source;
        const char* name;
        const char* label;
        double per_minute;
    };
    // A new source needs its own row here. The last column is requests per minute, so 8 means one
    // every 7.5 s.
    const Row rows[] = {
        {JobSource::apple_search, "apple_search", "App Store search", 10},
        {JobSource::apple_page, "apple_page", "App Store pages", 5},
        {JobSource::apple_feeds, "apple_feeds", "App Store charts and reviews", 12},
        {JobSource::apple_hints, "apple_hints", "App Store suggestions", 15},
        {JobSource::play, "play", "Google Play", 8},
        {JobSource::play_search, "play_search", "Google Play search", 6},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(job_source_name(r.source), r.name);
        EXPECT_EQ(job_source_label(r.source), r.label);
        // Exact comparison works because these whole numbers have exact double values.
        EXPECT_EQ(job_source_per_minute(r.source), r.per_minute);
        EXPECT_EQ(parse_job_source(r.name), r.source);
    }
    // Parsing is case-sensitive, and unknown or empty names give nullopt, not a default source.
    EXPECT_EQ(parse_job_source("Play"), std::nullopt);
    EXPECT_EQ(parse_job_source(""), std::nullopt);
}

}  // namespace
}  // namespace velmora::stores
