/*
 * Tests the read views built from stored data: an app's store page, its changes, happenings,
 * reviews and the keyword spread. A fake store source replaces the real one; tests script its
 * replies by key and then count its calls to tell a store read from an answer out of storage.
 * Other tests skip the source and save page snapshots directly, moving the clock to place them on
 * different days. Replies have to be scripted before the operation that reads them, and event
 * receivers opened before the call they watch.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "../api_fixture.hpp"
#include "velmora/core/app_info.hpp"
#include "velmora/db/keywords/tracked.hpp"
#include "velmora/db/library/page_snapshots.hpp"
#include "velmora/db/library/store_apps.hpp"
#include "velmora/db/reviews/reviews.hpp"
#include "velmora/engine/host/engine_status.hpp"
#include "velmora/engine/testing/fake_source.hpp"

namespace velmora::api {
namespace {

using nlohmann::json;
using stores::StoreError;

// This is 2027-01-15 08:00:00 UTC, the day on which the reviews of the Play test are dated.
constexpr std::int64_t kNow = 1'800'000'000;

class ViewOpsTest : public testing::ApiFixture {
  protected:
    // The version is a parameter because the tests use it to tell which record an answer came from
    // and to produce changes between snapshots.
    static core::AppInfo app_info(core::Store store, std::string key, std::string name,
                                  std::string version = "1.0") {
        auto info = found_app(store, std::move(key), std::move(name));
        info.version = std::move(version);
        return info;
    }

    void SetUp() override {
        ApiFixture::SetUp();
        clock.set_now_secs(kNow);
        engine_->source = source;
        ios = store_app(app_info(core::Store::ios, "42", "Sleep Well"));
        play = store_app(app_info(core::Store::play, "com.sleep", "Sleep Well"));
    }

    // Empties the receiver and counts the events of one type; the others are dropped. A second
    // call therefore sees only what was sent in between.
    static int events_of(engine::BroadcastReceiver<engine::EngineEvent>& events,
                         std::string_view type) {
        int n = 0;
        for (auto e = events.try_receive(); e.value; e = events.try_receive())
            n += (*e.value)["type"] == type ? 1 : 0;
        return n;
    }

    // Shared with the engine from `SetUp` on, so replies added here later are seen by the
    // operations and their calls can be read back.
    std::shared_ptr<engine::testing::FakeSource> source =
        std::make_shared<engine::testing::FakeSource>();
    std::int64_t ios = 0;
    std::int64_t play = 0;
    // Fixes the local time zone for the life of the fixture, so that day boundaries do not depend
    // on the machine running the tests.
    velmora::testing::ScopedTimeZone tz{"UTC"};
};

TEST_F(ViewOpsTest, AppStorePageIsReadOnceThenAnsweredFromStorage) {
    // The lookup record has version 1.0 and the page below 2.0, so the answer shows which one won:
    // the page. Lookup keys start with the country, page keys with the app.
    auto record = app_info(core::Store::ios, "42", "Sleep Well");
    source->lookups.add("us:42", std::vector{record});
    stores::PageRead read;
    read.info = app_info(core::Store::ios, "42", "Sleep Well", "2.0");
    read.similar = {app_info(core::Store::ios, "77", "Other Sleep")};
    source->pages.add("42:us", read);
    auto events = engine::subscribe_events(*engine_);

    auto first = ok("page", json{{"app", ios}, {"country", "us"}});
    EXPECT_EQ(first["info"]["version"], "2.0");
    EXPECT_EQ(first["country"], "us");
    ASSERT_EQ(first["similar"].size(), 1u);
    EXPECT_EQ(first["similar"][0]["name"], "Other Sleep");
    EXPECT_EQ(source->calls(), (std::vector<std::string>{"lookup:us:42", "page:42:us"}));
    EXPECT_EQ(events_of(events, "apps"), 0) << "an App Store read sends no event";

    // 400 days later the answer is still identical, and the count of two calls shows that the
    // store was not asked again.
    clock.set_now_secs(kNow + 400 * 86'400);
    EXPECT_EQ(ok("page", json{{"app", ios}, {"country", "us"}}), first);
    EXPECT_EQ(source->calls().size(), 2u) << "never read again, however old";

    // An app that is not sold in a country is a normal result: an empty lookup and a page that is
    // not found give null, not an error.
    source->lookups.add("de:42", std::vector<core::AppInfo>{});
    source->pages.add("42:de", std::unexpected(StoreError::not_found()));
    EXPECT_TRUE(ok("page", json{{"app", ios}, {"country", "de"}}).is_null());
}

TEST_F(ViewOpsTest, FailedFirstReadAnswersWhatIsStored) {
    // The lookup succeeds and only the page read fails, so version 1.5 can only have come from the
    // lookup.
    source->lookups.add("us:42",
                        std::vector{app_info(core::Store::ios, "42", "Sleep Well", "1.5")});
    source->pages.add("42:us", std::unexpected(StoreError::offline()));
    auto page = ok("page", json{{"app", ios}, {"country", "us"}});
    EXPECT_EQ(page["info"]["version"], "1.5") << "the lookup record stands in for the page";

    // No record stands in for the page of the Play app, so here the store's error becomes the
    // answer.
    source->play_pages.add("com.sleep:us", std::unexpected(StoreError::offline()));
    auto error = fails("page", json{{"app", play}, {"country", "us"}});
    EXPECT_EQ(error.code, "OFFLINE");

    EXPECT_EQ(fails("page", json{{"app", 9999}, {"country", "us"}}).code, "NOT_FOUND");
    // The country is checked before the source is asked, so a text with a slash never gets into a
    // request.
    auto bad = fails("page", json{{"app", ios}, {"country", "x/y"}});
    EXPECT_EQ(bad.message, "There is no store for “x/y”.");
    EXPECT_EQ(source->count("page:42:x"), 0u);
}

TEST_F(ViewOpsTest, PlayPageStoresItsReviewsAndSendsOneEvent) {
    // A review of the app in another country does not make the first read here a repeat.
    core::StoreReview elsewhere{"old", 1, "t", "b", std::nullopt, "2027-01-01T00:00:00Z", 0};
    // Stored for "de" only. If the first read were recognised by any stored review of the app, the
    // read for "us" would wrongly count as a later one.
    ASSERT_TRUE(db::store_reviews(*engine_->db, play, "de", std::vector{elsewhere}));

    stores::PageRead read;
    read.info = app_info(core::Store::play, "com.sleep", "Sleep Well");
    read.reviews = {{"r1", 1, "Bad", "crashes", std::nullopt, "2027-01-15T00:00:00Z", 0},
                    {"r2", 5, "Good", "fine", std::nullopt, "2027-01-15T00:00:00Z", 0}};
    source->play_pages.add("com.sleep:us", read);
    auto events = engine::subscribe_events(*engine_);
    auto page = ok("page", json{{"app", play}, {"country", "us"}});
    EXPECT_EQ(page["app"]["id"], play);
    // Two reviews arrive with the page, yet one event is sent for the whole read.
    EXPECT_EQ(events_of(events, "apps"), 1);
    // Three reviews of the app are stored by now; the country filter leaves out the German one.
    auto reviews = ok("app.reviews", json{{"app", play}, {"filter", {{"country", "us"}}}});
    EXPECT_EQ(reviews["total"], 2);
    // The second call is answered from storage, so the count of Play reads stays at one.
    ok("page", json{{"app", play}, {"country", "us"}});
    EXPECT_EQ(source->count("play:"), 1u);
}

TEST_F(ViewOpsTest, PageChangesAndTheirLimit) {
    // Versions 1.0, 2.0 and 3.0 on three successive days give two changes, from 1.0 to 2.0 and
    // from 2.0 to 3.0. The first snapshot has nothing before it to differ from.
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(
            db::save_page(*engine_->db, "us",
                          app_info(core::Store::ios, "42", "Sleep Well", fmt::format("{}.0", i)),
                          std::nullopt, kNow + i * 86'400));
    auto all = ok("page.changes", json{{"app", ios}});
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]["what"], "version");
    EXPECT_EQ(all[0]["after"], "3.0") << "newest first";
    // Zero is a real limit and gives nothing, while a negative one means no limit, so both changes
    // come back. An unknown app answers an empty list here, unlike `page`, which fails with
    // NOT_FOUND.
    EXPECT_EQ(ok("page.changes", json{{"app", ios}, {"limit", 0}}), json::array());
    EXPECT_EQ(ok("page.changes", json{{"app", ios}, {"limit", -1}}).size(), 2u);
    EXPECT_EQ(ok("page.changes", json{{"app", ios}, {"limit", 1}}).size(), 1u);
    EXPECT_EQ(ok("page.changes", json{{"app", 9999}}), json::array());
}

TEST_F(ViewOpsTest, HappeningsTellReleasesOnce) {
    auto product = ok("product.add", json{{"ios", ios}, {"countries", {"us", "de"}}})["id"];
    // The clock is set back to match the first snapshots, so that they lie a whole day before the
    // release and count as the earlier state.
    clock.set_now_secs(kNow - 86'400);
    for (const char* country : {"us", "de"})
        ASSERT_TRUE(
            db::save_page(*engine_->db, *core::CountryCode::from(country),
                          app_info(core::Store::ios, "42", "Sleep Well: Night Sounds", "1.0"),
                          std::nullopt, kNow - 86'400));
    clock.set_now_secs(kNow);
    for (const char* country : {"us", "de"})
        ASSERT_TRUE(
            db::save_page(*engine_->db, *core::CountryCode::from(country),
                          app_info(core::Store::ios, "42", "Sleep Well: Night Sounds", "2.0"),
                          std::nullopt, kNow));
    // The range of 2^60 days would overflow 64 bits if multiplied by 86,400 seconds, so it checks
    // that huge values still give a usable range. The empty country list is accepted, whereas
    // leaving `countries` out fails below.
    auto items = ok("happenings", json{{"product", product},
                                       {"app", ios},
                                       {"countries", json::array()},
                                       {"days", std::int64_t{1} << 60}});
    // The release was seen in two countries but is told once, which is why the item has no
    // country. Its text uses the part of the app's name before the colon.
    ASSERT_EQ(items.size(), 1u) << items.dump();
    EXPECT_EQ(items[0]["kind"], "version");
    EXPECT_EQ(items[0]["text"], "Sleep Well released 2.0");
    EXPECT_TRUE(items[0]["country"].is_null());
    EXPECT_EQ(
        fails("happenings", json{{"product", product}, {"app", 9999}, {"countries", {"us"}}}).code,
        "NOT_FOUND");
    EXPECT_EQ(fails("happenings", json{{"product", product}, {"app", ios}}).code,
              "VALIDATION_FAILED")
        << "countries is required";
}

TEST_F(ViewOpsTest, SpreadCountsOnlyTheAskedPlatform) {
    auto product = ok("product.add", json{{"ios", ios}, {"countries", {"us"}}})["id"];
    EXPECT_EQ(ok("spread"), json::array()) << "no row for a product without keywords";
    const std::vector<std::string> texts{"sleep"};
    const std::vector<core::CountryCode> countries{"us"};
    // Tracks one keyword in one country for iPhone only, so asking for another country or for iPad
    // has to come out empty.
    ASSERT_TRUE(db::track_keywords(*engine_->db, product.get<std::int64_t>(), texts, countries,
                                   core::Platform::iphone, "you"));
    auto all = ok("spread");
    ASSERT_EQ(all.size(), 1u) << all.dump();
    EXPECT_EQ(all[0]["productId"], product);
    EXPECT_EQ(all[0]["keywords"], 1);
    EXPECT_EQ(all[0]["waiting"], 1);
    EXPECT_EQ(ok("spread", json{{"country", "de"}}), json::array());
    EXPECT_EQ(ok("spread", json{{"platform", "ipad"}}), json::array());
    // "zz" gives an empty list like any country without keywords, but a platform name that does
    // not exist is refused.
    EXPECT_EQ(ok("spread", json{{"country", "zz"}}), json::array());
    EXPECT_EQ(fails("spread", json{{"platform", "watch"}}).code, "VALIDATION_FAILED");
}

}  // namespace
}  // namespace velmora::api
