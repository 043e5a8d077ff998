/*
 * Checks how readings of a store page are saved, merged with the stored page, compared with it and
 * logged as changes. A save without PageLists stands for a short App Store lookup, one with them
 * for a full product page, and the two differ in what a missing field means. The tests therefore
 * save several readings of one app in sequence, with times counted from t0, and look at the
 * returned changes as well as at what the read functions give back. Image addresses are compared
 * by image_key, so its cases come first.
 */
#include "velmora/db/library/page_snapshots.hpp"

#include <gtest/gtest.h>

#include "products_fixture.hpp"
#include "velmora/db/foundation/days.hpp"
#include "velmora/db/library/app_info.hpp"

namespace velmora::db {
namespace {

using core::AppInfo;
using core::PageChange;
using core::Store;

// With a thumb path, the key is what follows the last /thumb/, less the final segment that holds
// the size. Other addresses lose their final segment and the slashes before it. For the Google
// Play image host the key is the last segment up to the equals sign; the slash is searched in the
// whole address, so a slash inside a query wins and the last case gives z.
TEST(ImageKey, KeepsWhatNamesThePicture) {
    struct Case {
        const char* url;
        const char* key;
    } cases[] = {
        {"https://is1-ssl.mzstatic.com/image/thumb/Purple/v4/ab/cd/x.png/392x696bb.jpg",
         "Purple/v4/ab/cd/x.png"},
        {"https://is5-ssl.mzstatic.com/image/thumb/Purple/v4/ab/cd/x.png/1284x2778bb.png?x=1",
         "Purple/v4/ab/cd/x.png"},
        {"https://a.example/pics/one//size.png", "https://a.example/pics/one"},
        {"https://a.example/a/thumb/b/thumb/c/d.png/1x1.png", "c/d.png"},
        {"no-slash-at-all", ""},
        {"https://play-lh.googleusercontent.com/AbCd=w526-h296-rw", "AbCd"},
        {"https://play-lh.googleusercontent.com/AbCd", "AbCd"},
        {"https://play-lh.googleusercontent.com/x/AbCd=s64?x=y/z", "z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(image_key(c.url), c.key) << c.url;
}

// This is 15:06:40 UTC on 2025-06-15. Adding a few seconds or minutes stays on that day, and
// adding 86'400 lands on the next one, which the day checks below rely on.
constexpr std::int64_t t0 = 1'750'000'000;

AppInfo ios_page() {
    AppInfo a = test::app_info(Store::ios, "100", "Notes", "Acme");
    a.subtitle = "Write it down";
    a.icon = "https://is1.mzstatic.com/image/thumb/P/v4/icon.png/100x100bb.jpg";
    a.version = "1.0";
    a.description = "A notes app.";
    a.screenshots = {"https://is1.mzstatic.com/image/thumb/P/v4/s1.png/392x696bb.jpg",
                     "https://is1.mzstatic.com/image/thumb/P/v4/s2.png/392x696bb.jpg"};
    a.rating = 4.5;
    a.ratings = 10;
    a.stars = core::StarCounts{6, 2, 1, 0, 1};
    a.price = "Free";
    return a;
}

// A lookup answer carries no subtitle, screenshots or description.
AppInfo ios_lookup() {
    AppInfo a = test::app_info(Store::ios, "100", "Notes", "Acme");
    a.version = "1.0";
    return a;
}

// The developer list always holds app 900, so even lists_of({}) stores a page whose lists are not
// both empty.
PageLists lists_of(std::vector<std::string> similar_keys) {
    PageLists l;
    for (auto& k : similar_keys)
        l.similar.push_back(test::app_info(Store::ios, k, "Similar " + k));
    l.by_developer.push_back(test::app_info(Store::ios, "900", "Other by Acme"));
    return l;
}

std::vector<PageChangeRow> stored_changes(Db& db, std::int64_t app) {
    return list_page_changes(db, app, 100).value();
}

// Two times are kept per app and country: page_checked_at moves with every save here, page_read_at
// only with the full page. Without that split, a lookup would make an old product page look
// freshly read.
TEST(PageSnapshots, FirstSavesAndWhatEachKindOfReadSets) {
    test::ProductsDb db;
    auto lookup = save_page(*db, "us", ios_lookup(), std::nullopt, t0);
    ASSERT_TRUE(lookup) << db_error_text(lookup.error());
    EXPECT_TRUE(lookup->changes.empty());
    EXPECT_EQ(page_read_at(*db, lookup->app_id, "us"), std::nullopt);
    EXPECT_EQ(page_checked_at(*db, lookup->app_id, "us"), t0);
    EXPECT_EQ(page_checked_at(*db, lookup->app_id, "de"), std::nullopt);

    // The first product page after lookups reports no subtitle change, stores the lists.
    auto page = save_page(*db, "us", ios_page(), lists_of({"201", "202"}), t0 + 60);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->app_id, lookup->app_id);
    // The lookup before had no subtitle because lookups never carry one, so its first appearance
    // is no change in the store.
    for (const auto& c : page->changes)
        EXPECT_NE(c.what, "subtitle");
    EXPECT_EQ(page_read_at(*db, page->app_id, "us"), t0 + 60);

    auto read = read_page(*db, page->app_id, "us");
    // Two layers are tested: the outer result fails on an error, the inner optional is empty when
    // no page is stored, as for fr at the end of this test.
    ASSERT_TRUE(read && *read) << db_error_text(read.error());
    const StorePage& sp = **read;
    EXPECT_EQ(sp.at, t0 + 60);
    EXPECT_EQ(sp.country, "us");
    EXPECT_EQ(sp.info.subtitle, "Write it down");
    ASSERT_EQ(sp.similar.size(), 2u);
    EXPECT_EQ(sp.similar[0].key, "201");
    EXPECT_EQ(sp.similar[1].key, "202");
    ASSERT_EQ(sp.by_developer.size(), 1u);
    EXPECT_EQ(sp.by_developer[0].name, "Other by Acme");

    // A later lookup keeps subtitle, lists, page_at and everything it lacks, and reports nothing.
    auto again = save_page(*db, "us", ios_lookup(), std::nullopt, t0 + 120);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->changes.empty());
    auto kept = read_page(*db, page->app_id, "us").value();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->at, t0 + 60);
    EXPECT_EQ(kept->info, sp.info);
    EXPECT_EQ(kept->similar, sp.similar);
    EXPECT_EQ(page_checked_at(*db, page->app_id, "us"), t0 + 120);

    auto info = read_page_info(*db, page->app_id, "us");
    ASSERT_TRUE(info);
    ASSERT_EQ(info->size(), 1u);
    EXPECT_EQ(info->at(page->app_id), sp.info);
    EXPECT_TRUE(read_page_info(*db, page->app_id, "fr").value().empty());
    EXPECT_FALSE(read_page(*db, page->app_id, "fr").value().has_value());
}

// The second save differs in five reported ways, and their order in the list is part of what is
// checked. A subtitle missing from a full page counts as removed, while a missing icon,
// description or list of screenshots keeps the stored value.
TEST(PageSnapshots, ChangesAreMergedComparedAndStored) {
    test::ProductsDb db;
    ASSERT_TRUE(save_page(*db, "us", ios_page(), lists_of({}), t0));

    AppInfo next = ios_page();
    next.name = "Notes 2";
    next.subtitle.reset();
    next.version = "1.1";
    next.description = "  A notes app.\n";  // white space only: no change
    // The same two pictures in another order are still a change, since the lists are compared
    // position by position.
    std::swap(next.screenshots[0], next.screenshots[1]);
    next.icon = "https://is1.mzstatic.com/image/thumb/P/v4/icon2.png/100x100bb.jpg";
    auto saved = save_page(*db, "us", next, lists_of({}), t0 + 86'400);
    ASSERT_TRUE(saved) << db_error_text(saved.error());
    const std::vector<PageChange> expected = {
        {"name", "Notes", "Notes 2"},
        {"subtitle", "Write it down", std::nullopt},
        {"version", "1.0", "1.1"},
        {"screenshots", string_list_json(ios_page().screenshots),
         string_list_json(next.screenshots)},
        {"icon", ios_page().icon, next.icon},
    };
    EXPECT_EQ(saved->changes, expected);

    // The rows are the returned changes, newest save first and, within a save, last first.
    auto rows = stored_changes(*db, saved->app_id);
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Rows come back in reverse of the returned list: with five changes, row 0 is expected[4],
        // the icon, and row 4 is expected[0], the name.
        const auto& c = expected[expected.size() - 1 - i];
        EXPECT_EQ(rows[i].what, c.what);
        EXPECT_EQ(rows[i].before, c.before);
        EXPECT_EQ(rows[i].after, c.after);
        EXPECT_EQ(rows[i].country, "us");
        EXPECT_EQ(rows[i].day, "2025-06-16");
    }
    EXPECT_TRUE(list_page_changes(*db, saved->app_id, 0).value().empty());

    // Same pictures in other sizes or with a query, a description rewritten, a page without icon.
    AppInfo third = next;
    third.subtitle.reset();
    third.icon.reset();
    // Only the part after the last slash is replaced, so s2.png/392x696bb.jpg becomes
    // s2.png/1284x2778bb.png?v=2 and its image key stays the same.
    for (auto& s : third.screenshots)
        s.replace(s.rfind('/'), std::string::npos, "/1284x2778bb.png?v=2");
    third.description = "A better notes app.";
    auto quiet = save_page(*db, "us", third, lists_of({}), t0 + 2 * 86'400);
    ASSERT_TRUE(quiet);
    EXPECT_EQ(quiet->changes,
              (std::vector<PageChange>{{"description", "A notes app.", "A better notes app."}}));
    auto stored = read_page(*db, saved->app_id, "us").value();
    EXPECT_EQ(stored->info.icon, next.icon) << "a page without icon keeps the stored one";

    // Nothing new in a page without screenshots or description.
    AppInfo bare = test::app_info(Store::ios, "100", "Notes 2");
    auto none = save_page(*db, "us", bare, lists_of({}), t0 + 3 * 86'400);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->changes.empty());
    // The addresses from the third save are the stored ones although it reported no screenshot
    // change: an unreported difference is still written.
    EXPECT_EQ(read_page(*db, saved->app_id, "us").value()->info.screenshots, third.screenshots);
}

// A Google Play save counts as a full read even without lists. That is why the missing subtitle in
// the second save is reported as removed, unlike after an App Store lookup. The icon differs only
// after the equals sign, so it is not reported.
TEST(PageSnapshots, GooglePlayPagesAreFullReads) {
    test::ProductsDb db;
    AppInfo play = test::app_info(Store::play, "com.acme", "Acme", "Acme");
    play.subtitle = "Short";
    play.icon = "https://play-lh.googleusercontent.com/Icon=s64";
    ASSERT_TRUE(save_page(*db, "de", play, std::nullopt, t0));
    auto id = find_app_by_key(*db, "com.acme").value();
    EXPECT_FALSE(id) << "Play apps are not found by key";

    play.subtitle.reset();
    play.icon = "https://play-lh.googleusercontent.com/Icon=s128-rw";
    auto second = save_page(*db, "de", play, PageLists{}, t0 + 10);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->changes, (std::vector<PageChange>{{"subtitle", "Short", std::nullopt}}));
    EXPECT_EQ(page_read_at(*db, second->app_id, "de"), t0 + 10);
    auto r = read_connection(*db);
    // The column holds two lists of app ids in one JSON array, similar apps first and the
    // developer's apps second; empty lists are still written as a pair.
    EXPECT_EQ(r->query_one<std::string>("SELECT similar FROM pages WHERE app_id=?1", second->app_id)
                  .value(),
              "[[],[]]");
}

// There is one row per app and day, and a later save on the same day updates it. The count goes
// from 10 to 12 and the average 4.5 is overwritten by nothing, but the stars stay. The next day
// starts a new row and inherits no stars.
TEST(PageSnapshots, DayRatingsRow) {
    test::ProductsDb db;
    AppInfo a = ios_lookup();
    ASSERT_TRUE(save_page(*db, "us", a, std::nullopt, t0));  // no ratings count: no row
    a.ratings = 10;
    a.rating = 4.5;
    a.stars = core::StarCounts{6, 2, 1, 0, 1};
    auto s = save_page(*db, "us", a, std::nullopt, t0 + 10);
    ASSERT_TRUE(s);
    a.ratings = 12;
    a.rating.reset();
    a.stars.reset();
    ASSERT_TRUE(save_page(*db, "us", a, std::nullopt, t0 + 20));  // same day: stars kept
    a.ratings = 13;
    ASSERT_TRUE(save_page(*db, "us", a, std::nullopt, t0 + 86'400));
    auto r = read_connection(*db);
    auto rows =
        r->query_all<std::int64_t, std::optional<double>, std::int64_t, std::optional<std::string>>(
             "SELECT day,average,count,stars FROM ratings WHERE app_id=?1 ORDER BY day", s->app_id)
            .value();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], std::make_tuple(day_of(t0), std::optional<double>{}, 12,
                                       std::optional<std::string>{"[6,2,1,0,1]"}));
    EXPECT_EQ(rows[1], std::make_tuple(day_of(t0) + 1, std::optional<double>{}, 13,
                                       std::optional<std::string>{}));
}

TEST(PageSnapshots, AFailedSaveLeavesEverythingAsItWas) {
    test::ProductsDb db;
    auto first = save_page(*db, "us", ios_page(), lists_of({"201"}), t0);
    ASSERT_TRUE(first);
    // Valid JSON without the key field makes the stored page unreadable, so the next save fails
    // when it has to compare against it.
    test::exec(*db, "UPDATE pages SET info='{\"store\":\"ios\"}'");
    auto failed = save_page(*db, "us", ios_page(), lists_of({"555"}), t0 + 10);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, DbErrorKind::json);
    EXPECT_EQ(failed.error().message, "missing field `key`");
    // App 555 came with the failed save's lists, so finding it would mean that part of the save
    // was kept.
    EXPECT_FALSE(find_app_by_key(*db, "555").value()) << "no similar app of a failed save stays";
    EXPECT_EQ(page_checked_at(*db, first->app_id, "us"), t0);
    EXPECT_EQ(read_page(*db, first->app_id, "us").error().kind, DbErrorKind::json);

    // The JSON is pasted between single quotes, so the texts in ios_page must hold no apostrophe.
    // The info is readable again here, which leaves the three lists as the only cause of the
    // error.
    test::exec(
        *db, "UPDATE pages SET info='" + app_info_json(ios_page()) + "', similar='[[1],[2],[3]]'");
    EXPECT_EQ(read_page(*db, first->app_id, "us").error().kind, DbErrorKind::json);
    // Two lists with extra spaces parse well; the read now fails later, on id 9999, which has no
    // app.
    test::exec(*db, "UPDATE pages SET similar='[[ 1 ], [9999]]'");
    EXPECT_EQ(read_page(*db, first->app_id, "us").error().kind, DbErrorKind::not_found);
}

}  // namespace
}  // namespace velmora::db
