/*
 * Pins what diff_pages reports when an older and a newer PageView are compared. Each case starts
 * from the value page() builds and alters one or both sides, so an entry in the result can come
 * only from the altered fields. The expected lists are compared whole, which fixes the order of
 * the entries as well as their texts.
 */
#include "velmora/core/pages/page_diff.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace velmora::core {
namespace {

using Changes = std::vector<PageChange>;

PageView page() {
    return PageView{"Notes", "Fast notes", "Write things down.", "Bug fixes", "2.1", {"a", "b"}};
}

TEST(DiffPages, EqualViewsGiveNothing) {
    EXPECT_EQ(diff_pages(page(), page()), Changes{});
}

TEST(DiffPages, AllFieldsInFixedOrder) {
    // The order is that of the report, not of PageView: version comes before description.
    // whats_new differs too ("Bug fixes" against "New") and yields no entry.
    PageView after{"Notes Pro", "Faster notes", "Write more down.", "New", "2.2", {"a", "b", "c"}};
    EXPECT_EQ(diff_pages(page(), after),
              (Changes{{"name", "Notes", "Notes Pro"},
                       {"subtitle", "Fast notes", "Faster notes"},
                       {"version", "2.1", "2.2"},
                       {"description", "Write things down.", "Write more down."},
                       {"screenshots", std::nullopt, std::nullopt}}));
}

TEST(DiffPages, MissingNewFieldsAreNotRemovals) {
    PageView after = page();
    // An empty or unset field on the newer side counts as not known, so no removal is reported for
    // it.
    after.name.clear();
    after.version.reset();
    after.description.clear();
    after.screenshot_keys.clear();
    after.whats_new = "ignored";
    EXPECT_EQ(diff_pages(page(), after), Changes{});

    after = page();
    // The subtitle is the exception: its absence on the newer side is a change, with no new text.
    after.subtitle.reset();
    EXPECT_EQ(diff_pages(page(), after), (Changes{{"subtitle", "Fast notes", std::nullopt}}));

    PageView before = page();
    before.subtitle.reset();
    before.version.reset();
    EXPECT_EQ(diff_pages(before, page()), (Changes{{"subtitle", std::nullopt, "Fast notes"},
                                                   {"version", std::nullopt, "2.1"}}));
}

TEST(DiffPages, DescriptionsAreTrimmedAndScreenshotsCompareInOrder) {
    PageView after = page();
    after.description = "\n\u00A0 Write things down.\r\n ";
    EXPECT_EQ(diff_pages(page(), after), Changes{});

    PageView before = page();
    // The entry carries the trimmed text, not the stored one with its blanks and line feed.
    before.description = "  Old text\n";
    EXPECT_EQ(diff_pages(before, page()),
              (Changes{{"description", "Old text", "Write things down."}}));

    const Changes screenshots{{"screenshots", std::nullopt, std::nullopt}};
    after = page();
    after.screenshot_keys = {"b", "a"};
    EXPECT_EQ(diff_pages(page(), after), screenshots);
    after.screenshot_keys = {"a", "b", "c"};
    EXPECT_EQ(diff_pages(page(), after), screenshots);
    before = page();
    // Emptiness is one-sided for screenshots: none before and some now is a change, while the
    // reverse is silent.
    before.screenshot_keys.clear();
    EXPECT_EQ(diff_pages(before, page()), screenshots);
}

}  // namespace
}  // namespace velmora::core
