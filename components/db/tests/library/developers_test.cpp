/*
 * Follows store developers through one of their apps and reports which apps appear or go between
 * checks. Following creates the row, and a check then compares the fetched apps with the map of
 * keys and names stored as JSON in that row, before replacing it. A developer has to be followed
 * before a check can be recorded. The first test covers the JSON form alone, the others the
 * database functions built on it.
 */
#include "velmora/db/library/developers.hpp"

#include <gtest/gtest.h>

#include "library/developer_rows.hpp"
#include "products_fixture.hpp"

namespace velmora::db {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(DeveloperKeys, StoredTextIsCompactAndByteOrdered) {
    // The keys are numbers but sort as text, so "100" and "1000" come before "99". In the names
    // the quote and the control character are escaped, while the accented letter stays as plain
    // UTF-8.
    DeveloperKeys keys{{"99", "Nine\"ty"}, {"100", "Hundred"}, {"1000", "\u00e9\x01"}};
    std::string text = developer_keys_json(keys);
    EXPECT_EQ(text, "{\"100\":\"Hundred\",\"1000\":\"\u00e9\\u0001\",\"99\":\"Nine\\\"ty\"}");
    auto back = parse_developer_keys(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, keys);
    EXPECT_EQ(developer_keys_json(*back), text);
    EXPECT_EQ(developer_keys_json({}), "{}");
    EXPECT_TRUE(parse_developer_keys("{ \"1\" : \"a\" }").has_value());
    // Each text is either broken JSON or valid JSON of the wrong shape: an array, a bare string,
    // or a value that is not a string. All give the same error kind.
    for (const char* bad : {"[]", "{\"1\":2}", "{\"1\":null}", "", "{", "\"x\""}) {
        auto r = parse_developer_keys(bad);
        ASSERT_FALSE(r.has_value()) << bad;
        EXPECT_EQ(r.error().kind, DbErrorKind::json);
    }
}

// Apps 1 (App Store, developer 77), 2 (Google Play), 3 (App Store without developer id) and a
// product 10.
void developer_fixture(Db& db) {
    // Apps 1 and 4 carry the same developer id under different names, which lets a second follow
    // change the name.
    test::exec(db, R"sql(
INSERT INTO apps (id,store,key,name,developer,developer_id,seen_at) VALUES
  (1,'ios','100','Notes','Acme','77',1),(2,'play','com.acme','Notes','Acme','Acme',1),
  (3,'ios','300','Solo','Solo',NULL,1),(4,'ios','400','Other','Acme Inc.','77',1);
INSERT INTO products (id,kind,name,created_at) VALUES (10,'app','Mine',1),(11,'app','Second',1);
)sql");
}

TEST(Developers, FollowListAndUnfollow) {
    test::ProductsDb db;
    developer_fixture(*db);
    // A Google Play app, an app without a developer id and an unknown app cannot be followed. That
    // is a success holding no developer, not an error, and no row is written.
    for (std::int64_t app : {2, 3, 99}) {
        auto none = watch_developer(*db, 10, app);
        ASSERT_TRUE(none);
        EXPECT_FALSE(none->has_value()) << app;
    }
    EXPECT_TRUE(list_developers(*db).value().empty());

    auto dev = watch_developer(*db, 10, 1);
    ASSERT_TRUE(dev && *dev) << db_error_text(dev.error());
    EXPECT_EQ(**dev, (Developer{"77", "Acme", 10, 0, std::nullopt}));

    // Following again from another app for another product: only the name changes.
    db.clock.advance(std::chrono::seconds(50));
    auto again = watch_developer(*db, 11, 4);
    ASSERT_TRUE(again && *again);
    EXPECT_EQ(**again, (Developer{"77", "Acme Inc.", 10, 0, std::nullopt}));
    auto r = read_connection(*db);
    // The clock has moved on 50 seconds, but the time of the first follow stays, as does product
    // 10.
    EXPECT_EQ(r->query_one<std::int64_t>("SELECT at FROM developers").value(), 1'750'000'000);

    ASSERT_TRUE(unwatch_developer(*db, "77"));
    // Unfollowing a developer who is no longer followed succeeds too.
    ASSERT_TRUE(unwatch_developer(*db, "77"));
    EXPECT_TRUE(list_developers(*db).value().empty());

    // Deleting the product unfollows.
    ASSERT_TRUE(watch_developer(*db, 10, 1));
    test::exec(*db, "DELETE FROM products WHERE id=10");
    EXPECT_TRUE(list_developers(*db).value().empty());
}

TEST(Developers, ChecksReportWhatAppearedAndWent) {
    test::ProductsDb db;
    developer_fixture(*db);
    ASSERT_TRUE(watch_developer(*db, std::nullopt, 1));
    EXPECT_EQ(update_developer_apps(*db, "12", {{"1", "x"}}).error().kind, DbErrorKind::not_found);

    // Key 999 is given twice: the later name wins and it counts as one app, hence two apps below.
    auto first = update_developer_apps(
        *db, "77", {{"999", "Old"}, {"100", "Notes"}, {"999", "Old name last"}});
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, DeveloperAppChanges{}) << "the first check only records";
    auto listed = list_developers(*db).value();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].apps, 2u);
    EXPECT_EQ(listed[0].checked_at, 1'750'000'000);
    auto r = read_connection(*db);
    EXPECT_EQ(r->query_one<std::string>("SELECT keys FROM developers").value(),
              R"({"100":"Notes","999":"Old name last"})");

    auto second = update_developer_apps(*db, "77",
                                        {{"100", "Notes Renamed"}, {"1000", "New"}, {"0", "Zero"}});
    ASSERT_TRUE(second);
    // Apps are matched by key alone, so the renamed 100 is in neither list. New apps come in text
    // order of their keys, and a gone app is reported under its stored name.
    EXPECT_EQ(second->appeared, (Pairs{{"0", "Zero"}, {"1000", "New"}}));
    EXPECT_EQ(second->gone, (Pairs{{"999", "Old name last"}}));

    // A stored "{}" reports everything as new; an unreadable map fails and changes nothing.
    test::exec(*db, "UPDATE developers SET keys='{}'");
    // An empty map counts as an earlier check that found nothing, unlike the state before the
    // first check, which reports no changes.
    EXPECT_EQ(update_developer_apps(*db, "77", {{"5", "Five"}}).value().appeared,
              (Pairs{{"5", "Five"}}));
    // The array is valid JSON but not a map. The odd time 7 is a marker: finding it again below
    // proves that the failed update wrote nothing.
    test::exec(*db, "UPDATE developers SET keys='[1]', checked_at=7");
    EXPECT_EQ(update_developer_apps(*db, "77", {{"5", "Five"}}).error().kind, DbErrorKind::json);
    EXPECT_EQ(list_developers(*db).error().kind, DbErrorKind::json);
    EXPECT_EQ(r->query_one<std::int64_t>("SELECT checked_at FROM developers").value(), 7);
}

}  // namespace
}  // namespace velmora::db
