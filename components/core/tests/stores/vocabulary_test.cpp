/*
 * Checks the stored names of JobSource and ChartKind and that parsing them gives the same
 * enumerator back. Job sources also have a label for display, which differs from the name.
 */
#include <gtest/gtest.h>

#include "velmora/core/stores/chart_kind.hpp"
#include "velmora/core/stores/job_source.hpp"

namespace velmora::core {
namespace {

TEST(JobSourceNames, StoredNamesAndLabels) {
    struct Row {
        JobSource source;
        const char* name;
        const char* label;
    };
    const Row rows[] = {
        {JobSource::apple_search, "apple_search", "App Store search"},
        {JobSource::apple_page, "apple_page", "App Store pages"},
        {JobSource::apple_feeds, "apple_feeds", "App Store charts and reviews"},
        {JobSource::apple_hints, "apple_hints", "App Store suggestions"},
        {JobSource::play, "play", "Google Play"},
        {JobSource::play_search, "play_search", "Google Play search"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(job_source_name(r.source), r.name);
        EXPECT_EQ(job_source_label(r.source), r.label);
        EXPECT_EQ(parse_job_source(r.name), r.source);
    }
    // Parsing is exact: a capital, a trailing blank or a hyphen for the underscore is enough to
    // refuse.
    for (const char* other : {"Play", "", "apple_search ", "play-search"}) {
        EXPECT_EQ(parse_job_source(other), std::nullopt) << other;
    }
}

TEST(ChartKindNames, StoredNamesReadBackExactly) {
    for (const ChartKind kind : chart_kinds_in_name_order) {
        EXPECT_EQ(parse_chart_kind(chart_kind_name(kind)), kind);
    }
    // The loop above would still pass if a name changed in both directions, so the literal texts
    // are fixed here, as data stored under them depends on it.
    EXPECT_EQ(chart_kind_name(ChartKind::free), "free");
    EXPECT_EQ(chart_kind_name(ChartKind::paid), "paid");
    EXPECT_EQ(chart_kind_name(ChartKind::grossing), "grossing");
    // A prefix such as "gross" does not stand for the full name.
    for (const char* other : {"Free", "", "topfreeapplications", "gross"}) {
        EXPECT_EQ(parse_chart_kind(other), std::nullopt) << other;
    }
}

}  // namespace
}  // namespace velmora::core
