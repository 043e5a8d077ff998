#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../api_fixture.hpp"
#include "velmora/db/foundation/undo.hpp"
#include "velmora/engine/host/engine_status.hpp"

namespace velmora::api {
namespace {

using nlohmann::json;

class RivalOpsTest : public testing::ApiFixture {
  protected:
    void SetUp() override {
        ApiFixture::SetUp();
        own = store_app(core::Store::ios, "100", "Sleep Well: Night Sounds", "dev-1");
        product = ok("product.add", json{{"ios", own}, {"countries", json::array({"us"})}})["id"]
                      .get<std::int64_t>();
    }

    // Reads the competitors through the library operation, so a check sees what was stored and not
    // what the changing call claimed. Null comes back when the product is not listed.
    json rivals() {
        auto library = ok("library");
        for (const auto& p : library["products"])
            if (p["id"] == product)
                return p["rivals"];
        return nullptr;
    }

    std::int64_t own = 0;
    std::int64_t product = 0;
};

TEST_F(RivalOpsTest, AddAnswersIdAndUndoAndPlansTheProduct) {
    record_plans();
    // The product was already added in SetUp, so events from that are not in this subscription and
    // the count below is exactly one.
    auto events = engine::subscribe_events(*engine_);
    auto app = store_app(core::Store::ios, "200", "Snore Lab - Sleep Tracker");
    auto added = ok("rival.add", json{{"product", product}, {"app", app}, {"by", "Claude"}});
    ASSERT_TRUE(added["id"].is_number_integer());
    ASSERT_TRUE(added["undo"].is_number_integer());
    EXPECT_EQ(added.size(), 2u);
    auto entry = undo_entry(added["undo"]);
    // The label uses a shortened name, here the part before the dash; the next test shows the same
    // for a colon, with Calm.
    EXPECT_EQ(entry.label, "Added Snore Lab as a competitor");
    EXPECT_EQ(entry.by, "Claude");
    ASSERT_EQ(plans.size(), 1u);
    // The plan request carries the product's id, so planning is limited to the product that
    // changed.
    EXPECT_EQ(plans[0], std::make_pair(false, std::optional<std::int64_t>(product)));
    EXPECT_EQ(library_events(events), 1);
    ASSERT_EQ(rivals().size(), 1u);
    EXPECT_EQ(rivals()[0]["id"], added["id"]);
    EXPECT_EQ(rivals()[0]["ios"]["id"], app);

    // Undoing the entry removes the competitor again.
    ASSERT_TRUE(db::apply_undo(*engine_->db, added["undo"]));
    EXPECT_TRUE(rivals().empty());
}

TEST_F(RivalOpsTest, AddRefusesWithoutWriting) {
    auto other = store_app(core::Store::ios, "300", "Calm: Sleep & Meditation");
    ok("rival.add", json{{"product", product}, {"app", other}});
    struct Case {
        std::int64_t app;
        std::string code;
        std::string message;
    };
    // The cases cover the product's own app, an app that is already a competitor and an unknown
    // id. The single competitor left after the loop shows that none of them wrote a row.
    const std::vector<Case> cases = {
        {own, "VALIDATION_FAILED", "That is this app itself."},
        {other, "VALIDATION_FAILED", "Calm is already a competitor."},
        {999, "NOT_FOUND", "That is not here any more."},
    };
    for (const auto& c : cases) {
        auto error = fails("rival.add", json{{"product", product}, {"app", c.app}});
        EXPECT_EQ(error.code, c.code) << c.app;
        EXPECT_EQ(error.message, c.message) << c.app;
    }
    EXPECT_EQ(rivals().size(), 1u);
    EXPECT_EQ(fails("rival.add", json{{"product", product}}).detail,
              "app: invalid type: null, expected i64");
}

TEST_F(RivalOpsTest, PlanningFailureKeepsTheCompetitorAndStillAnnounces) {
    record_plans();
    // The planner runs after the competitor is stored, so its failure reaches the caller as an
    // error while the row stays and the event goes out. An error from rival.add therefore does not
    // mean that nothing was added.
    plan_fails = true;
    auto events = engine::subscribe_events(*engine_);
    auto app = store_app(core::Store::play, "com.snore", "Snore");
    EXPECT_EQ(fails("rival.add", json{{"product", product}, {"app", app}}).message,
              "planner broke");
    EXPECT_EQ(rivals().size(), 1u);
    EXPECT_EQ(library_events(events), 1);
}

TEST_F(RivalOpsTest, LinkGivesTheOtherStoreAndRefusesATakenApp) {
    auto a = store_app(core::Store::ios, "201", "Alpha");
    auto b = store_app(core::Store::ios, "202", "Beta");
    auto first = ok("rival.add", json{{"product", product}, {"app", a}})["id"];
    auto second = ok("rival.add", json{{"product", product}, {"app", b}})["id"];
    // Started after the two adds, whose plans would otherwise be counted with the one from the
    // link.
    record_plans();

    auto play = store_app(core::Store::play, "com.alpha", "Alpha");
    EXPECT_TRUE(ok("rival.link", json{{"id", first}, {"app", play}}).is_null());
    // Linking fills the slot of the other store on the same competitor; no second entry is made.
    EXPECT_EQ(rivals()[0]["play"]["id"], play);
    ASSERT_EQ(plans.size(), 1u);
    EXPECT_EQ(plans[0].second, product);

    // Another competitor of the product already has that App Store app: told, nothing written.
    auto taken = fails("rival.link", json{{"id", second}, {"app", a}});
    EXPECT_EQ(taken.code, "VALIDATION_FAILED");
    EXPECT_EQ(taken.message, "Alpha is already a competitor.");
    EXPECT_EQ(rivals()[1]["ios"]["id"], b);

    // The product's own app is never one of its competitors, in either store.
    auto own_play = store_app(core::Store::play, "com.sleepwell", "Sleep Well");
    ok("product.link", json{{"id", product}, {"app", own_play}});
    // Linking the product's own Play app just above may plan too, so the list is emptied to let
    // the checks below prove that refused links plan nothing.
    plans.clear();
    for (auto app : {own, own_play}) {
        auto itself = fails("rival.link", json{{"id", second}, {"app", app}});
        EXPECT_EQ(itself.code, "VALIDATION_FAILED") << app;
        EXPECT_EQ(itself.message, "That is this app itself.") << app;
    }
    EXPECT_EQ(rivals()[1]["ios"]["id"], b);
    EXPECT_TRUE(rivals()[1]["play"].is_null());
    EXPECT_TRUE(plans.empty());

    EXPECT_EQ(fails("rival.link", json{{"id", 999}, {"app", play}}).code, "NOT_FOUND");
    EXPECT_EQ(fails("rival.link", json{{"id", first}, {"app", 999}}).code, "NOT_FOUND");
    EXPECT_TRUE(plans.empty());
}

TEST_F(RivalOpsTest, DeleteLogsYouAndUndoBringsItBackWithItsId) {
    auto app = store_app(core::Store::ios, "203", "Gamma");
    auto id = ok("rival.add", json{{"product", product}, {"app", app}, {"by", "Claude"}})["id"];
    auto events = engine::subscribe_events(*engine_);
    // No author is passed here, so the entry falls back to "you", although the competitor was
    // added by someone else.
    auto deleted = ok("rival.delete", json{{"id", id}});
    ASSERT_EQ(deleted.size(), 1u);
    auto entry = undo_entry(deleted["undo"]);
    EXPECT_EQ(entry.label, "Removed Gamma");
    EXPECT_EQ(entry.by, "you");
    EXPECT_EQ(library_events(events), 1);
    EXPECT_TRUE(rivals().empty());
    ASSERT_TRUE(db::apply_undo(*engine_->db, deleted["undo"]));
    ASSERT_EQ(rivals().size(), 1u);
    // Keeping the id matters to whatever still refers to the competitor by it after the undo.
    EXPECT_EQ(rivals()[0]["id"], id);
    EXPECT_EQ(fails("rival.delete", json{{"id", 999}}).code, "NOT_FOUND");
}

TEST_F(RivalOpsTest, FollowingDevelopers) {
    EXPECT_EQ(ok("developers"), json::array());
    record_plans();
    auto play = store_app(core::Store::play, "com.x", "X");
    auto nameless = store_app(core::Store::ios, "400", "No Developer Id");
    // A Play app, an app without a developer id and an unknown app all answer null without an
    // error, so a caller has to check for null to learn that nothing was followed.
    EXPECT_TRUE(ok("developer.watch", json{{"app", play}}).is_null());
    EXPECT_TRUE(ok("developer.watch", json{{"app", nameless}}).is_null());
    EXPECT_TRUE(ok("developer.watch", json{{"app", 999}}).is_null());
    EXPECT_TRUE(plans.empty()) << "nothing followed, nothing planned";

    auto followed = ok("developer.watch", json{{"product", product}, {"app", own}});
    EXPECT_EQ(followed, (json{{"id", "dev-1"},
                              {"name", "Maker"},
                              {"productId", product},
                              {"apps", 0},
                              {"checkedAt", nullptr}}));
    ASSERT_EQ(plans.size(), 1u);
    // The plan names no product, unlike the plans made for a competitor, even though the follow
    // itself belongs to one.
    EXPECT_EQ(plans[0], std::make_pair(false, std::optional<std::int64_t>()));

    // Followed again for no product: the first product stays.
    auto again = store_app(core::Store::ios, "101", "Sleep Well Pro", "dev-1");
    EXPECT_EQ(ok("developer.watch", json{{"app", again}})["productId"], product);
    auto other = store_app(core::Store::ios, "500", "Other", "dev-0");
    ok("developer.watch", json{{"app", other}});
    auto list = ok("developers");
    ASSERT_EQ(list.size(), 2u);

    // Developer ids are strings, so a number is refused. A string that is not followed is accepted
    // and changes nothing.
    EXPECT_EQ(fails("developer.unwatch", json{{"id", 7}}).code, "VALIDATION_FAILED");
    EXPECT_TRUE(ok("developer.unwatch", json{{"id", "dev-0"}}).is_null());
    EXPECT_TRUE(ok("developer.unwatch", json{{"id", "never"}}).is_null());
    EXPECT_EQ(ok("developers").size(), 1u);

    // Deleting the product it was followed for ends the follow.
    ok("product.delete", json{{"id", product}});
    EXPECT_EQ(ok("developers"), json::array());
}

}  // namespace
}  // namespace velmora::api
