/*
 * Writes store apps into a temporary database and checks what the rows hold afterwards, mostly by
 * reading them back with plain SQL rather than through the code under test. Single-app writes come
 * in two forms, one that returns the row id and one that does not, and a shared parameterised test
 * holds both to the same merge rule. The remaining tests cover batches with repeated apps,
 * lookups, the column readers and a save that must roll back as a whole. Writes go through a
 * transaction that ends before a reader is opened, so the checks look at committed data.
 */
#include "velmora/db/library/store_apps.hpp"

#include <gtest/gtest.h>

#include "library/app_rows.hpp"
#include "products_fixture.hpp"

namespace velmora::db {
namespace {

using core::Store;
using test::app_info;

// Runs in a transaction of its own, so the row is committed when this returns and a reader opened
// next can see it. The time given as `at` ends up in seen_at.
DbResult<std::int64_t> upsert(Db& db, const core::AppInfo& info, std::int64_t at = 100) {
    return write_transaction(db, [&](WriteTx& w) { return upsert_app(w, info, at); });
}

// The write without an id, and the id of the row it wrote, found by store and key.
DbResult<std::int64_t> write_then_find(Db& db, const core::AppInfo& info, std::int64_t at = 100) {
    TRY(write_transaction(db, [&](WriteTx& w) { return write_app(w, info, at); }));
    auto r = read_connection(db);
    // Store and key are both needed to name one row: key "123" can exist in both stores, as the
    // end of the parameterised test shows.
    return r->query_one<std::int64_t>("SELECT id FROM apps WHERE store=?1 AND key=?2",
                                      info.store == Store::play ? "play" : "ios", info.key);
}

// The stored columns as they are. A developer that is not known is an empty text, while the three
// optional columns are NULL.
struct AppRow {
    std::string name, developer;
    std::optional<std::string> developer_id, icon, category;
    std::int64_t seen_at;
};

// Reads by SQL because StoreApp carries neither developer_id nor seen_at, which the merge checks
// need. The id must belong to a stored row, since the row is unpacked straight after the
// expectation.
AppRow raw_row(Db& db, std::int64_t id) {
    auto r = read_connection(db);
    auto row = r->query_one<std::string, std::string, std::optional<std::string>,
                            std::optional<std::string>, std::optional<std::string>, std::int64_t>(
        "SELECT name,developer,developer_id,icon,category,seen_at FROM apps WHERE id=?1", id);
    EXPECT_TRUE(row);
    auto& [n, d, di, i, c, s] = *row;
    return {n, d, di, i, c, s};
}

// Both writes of an answer's app keep the same rows.
class AppWrites : public ::testing::TestWithParam<bool> {
  protected:
    // Hides the free function of the same name inside the test class, so the other branch has to
    // spell out the namespace; an unqualified call would find this method again and recurse.
    DbResult<std::int64_t> upsert(Db& db, const core::AppInfo& info, std::int64_t at = 100) {
        return GetParam() ? write_then_find(db, info, at) : velmora::db::upsert(db, info, at);
    }
};
// Bool() runs the tests with false and true; true takes the write that returns no id, which is why
// it is labelled WithoutId.
INSTANTIATE_TEST_SUITE_P(StoreApps, AppWrites, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WithoutId" : "WithId"; });

// Three writes of one app at 100, 200 and 300 must stay on one row. Name and seen_at follow the
// latest write even when the name is empty; developer, developer_id, icon and category change only
// when the new answer has a value for them.
TEST_P(AppWrites, KeepWhatANewAnswerLacks) {
    test::ProductsDb db;
    auto first = app_info(Store::ios, "123", "Notes", "");
    auto id = upsert(*db, first, 100);
    ASSERT_TRUE(id);
    AppRow row = raw_row(*db, *id);
    EXPECT_EQ(row.developer, "");
    EXPECT_FALSE(row.developer_id || row.icon || row.category);

    auto full = app_info(Store::ios, "123", "Notes Pro", "Acme");
    full.developer_id = "77";
    full.icon = "https://x/icon.png";
    // Of several categories the first is stored, by its name and not its id: "Productivity" here,
    // with "Business" dropped.
    full.categories = {{"6007", "Productivity"}, {"6000", "Business"}};
    ASSERT_EQ(upsert(*db, full, 200), *id);
    row = raw_row(*db, *id);
    EXPECT_EQ(row.name, "Notes Pro");
    EXPECT_EQ(row.category, "Productivity");
    EXPECT_EQ(row.seen_at, 200);

    // A later, thinner answer: empty name and developer, no ids, icon or categories.
    auto thin = app_info(Store::ios, "123", "", "");
    ASSERT_EQ(upsert(*db, thin, 300), *id);
    row = raw_row(*db, *id);
    EXPECT_EQ(row.name, "");
    EXPECT_EQ(row.developer, "Acme");
    EXPECT_EQ(row.developer_id, "77");
    EXPECT_EQ(row.icon, "https://x/icon.png");
    EXPECT_EQ(row.category, "Productivity");
    EXPECT_EQ(row.seen_at, 300);

    // The same key in the other store is another app.
    auto play = upsert(*db, app_info(Store::play, "123", "Notes"));
    ASSERT_TRUE(play);
    EXPECT_NE(*play, *id);
}

// An answer's apps written in one go: new and stored ones mixed, and a new app named twice is
// inserted once and then updated, with the same id, in either write.
TEST(StoreApps, BatchWritesOfAnAnswer) {
    test::ProductsDb db;
    const auto stored = upsert(*db, app_info(Store::ios, "1", "Old", "Acme"), 100);
    ASSERT_TRUE(stored);
    // Positions matter below: 0 and 2 are the same new app, 1 is the app stored above, and 3
    // shares key "1" with it but lives in the other store.
    const std::vector<core::AppInfo> apps = {
        app_info(Store::ios, "2", "New", "Maker"), app_info(Store::ios, "1", "Renamed", ""),
        app_info(Store::ios, "2", "New again", ""), app_info(Store::play, "1", "Other store")};
    auto ids = write_transaction(*db, [&](WriteTx& w) { return upsert_apps(w, apps, 200); });
    ASSERT_TRUE(ids);
    // One id comes back per input in input order, repeats included, so four inputs give four ids
    // for three different rows.
    ASSERT_EQ(ids->size(), 4u);
    EXPECT_EQ((*ids)[1], *stored);
    EXPECT_EQ((*ids)[0], (*ids)[2]);
    EXPECT_NE((*ids)[3], *stored);
    EXPECT_EQ(raw_row(*db, (*ids)[0]).name, "New again");
    // The second mention of app "2" has an empty developer, so "Maker" from the first mention must
    // survive within the same batch.
    EXPECT_EQ(raw_row(*db, (*ids)[0]).developer, "Maker");
    EXPECT_EQ(raw_row(*db, *stored).name, "Renamed");
    EXPECT_EQ(raw_row(*db, *stored).developer, "Acme");

    const std::vector<core::AppInfo> more = {app_info(Store::ios, "3", "Third", "T"),
                                             app_info(Store::ios, "3", "Third twice", ""),
                                             app_info(Store::ios, "1", "Once more", "")};
    ASSERT_TRUE(write_transaction(*db, [&](WriteTx& w) { return write_apps(w, more, 300); }));
    auto r = read_connection(*db);
    // Four rows in total: ios 1, 2 and 3, and play 1. Had the repeated "3" been inserted twice, or
    // "1" inserted anew, the count would be higher.
    EXPECT_EQ(r->query_one<std::int64_t>("SELECT count(*) FROM apps").value(), 4);
    EXPECT_EQ(r->query_one<std::string>("SELECT name FROM apps WHERE key='3'").value(),
              "Third twice");
    EXPECT_EQ(r->query_one<std::string>("SELECT developer FROM apps WHERE key='3'").value(), "T");
    EXPECT_EQ(raw_row(*db, *stored).name, "Once more");
    EXPECT_EQ(raw_row(*db, *stored).seen_at, 300);
    // Nothing to write is no failure.
    EXPECT_TRUE(write_transaction(*db, [&](WriteTx& w) { return write_apps(w, {}, 400); }));
    auto none = write_transaction(*db, [&](WriteTx& w) { return upsert_apps(w, {}, 400); });
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST(StoreApps, LookupsByIdAndKey) {
    test::ProductsDb db;
    auto ios = upsert(*db, app_info(Store::ios, "123", "Notes", "Acme"));
    auto play = upsert(*db, app_info(Store::play, "com.acme.notes", "Notes"));
    ASSERT_TRUE(ios && play);

    auto app = get_app(*db, *ios);
    ASSERT_TRUE(app);
    EXPECT_EQ(*app,
              (StoreApp{*ios, Store::ios, "123", "Notes", "Acme", std::nullopt, std::nullopt}));
    // A missing id is an error here, whereas the lookup by key below reports a miss as a success
    // holding an empty optional.
    EXPECT_EQ(get_app(*db, 999).error().kind, DbErrorKind::not_found);

    auto by_key = find_app_by_key(*db, "123");
    ASSERT_TRUE(by_key && *by_key);
    EXPECT_EQ((*by_key)->id, *ios);
    auto package = find_app_by_key(*db, "com.acme.notes");
    ASSERT_TRUE(package);
    EXPECT_FALSE(package->has_value()) << "only App Store apps are found by key";
}

TEST(StoreApps, RowReadersMapStoreTextsAndNulls) {
    test::ProductsDb db;
    auto r = read_connection(*db);
    // One row of literals stands for two apps of seven columns (id, store, key, name, developer,
    // icon, category) at offsets 0 and 8, with a lone NULL at 7 between them.
    auto stmt =
        r->prepare("SELECT 5,'weird','k','n','d',NULL,'c',NULL, 6,'play','k2','n2','',NULL,NULL");
    ASSERT_TRUE(stmt);
    ASSERT_TRUE(stmt->step().value());
    auto a = read_app_row(*stmt, 0);
    ASSERT_TRUE(a);
    // The store text 'weird' is neither store's name and is read as the App Store rather than
    // refused.
    EXPECT_EQ(a->store, Store::ios);
    EXPECT_EQ(a->category, "c");
    EXPECT_FALSE(a->icon);
    // A NULL in the id column means no app, even though the columns after it hold values.
    auto none = optional_app_at(*stmt, 7);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());
    auto b = optional_app_at(*stmt, 8);
    ASSERT_TRUE(b && *b);
    EXPECT_EQ((*b)->store, Store::play);
    // Offset 1 puts 'weird' where the id is expected; the reader must fail instead of turning the
    // text into a number.
    EXPECT_EQ(read_app_row(*stmt, 1).error().kind, DbErrorKind::sql)
        << "a text where the id belongs";
}

TEST(StoreApps, SaveFoundAppsIsAllOrNothing) {
    test::ProductsDb db;
    auto empty = save_found_apps(*db, {});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());

    auto a = app_info(Store::ios, "1", "One");
    // The same app at both ends gives two equal entries, so the answer lines up with the input by
    // position.
    auto twice = save_found_apps(*db, {a, app_info(Store::play, "com.two", "Two"), a});
    ASSERT_TRUE(twice);
    ASSERT_EQ(twice->size(), 3u);
    EXPECT_EQ((*twice)[0], (*twice)[2]);
    EXPECT_EQ((*twice)[1].store, Store::play);

    // A trigger refuses the second app (standing in for a full disk): nothing of the call stays.
    {
        // The inner block gives the writer back before save_found_apps needs it.
        auto w = db->lock_writer();
        ASSERT_TRUE(
            w->execute("CREATE TRIGGER no_bad BEFORE INSERT ON apps WHEN NEW.key='bad' "
                       "BEGIN SELECT RAISE(ABORT,'refused'); END"));
    }
    auto failed = save_found_apps(
        *db, {app_info(Store::ios, "3", "Three"), app_info(Store::ios, "bad", "Bad")});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, DbErrorKind::sql);
    // "3" came before the refused app and broke no rule itself, so its absence shows that the
    // whole call was undone.
    auto found = find_app_by_key(*db, "3");
    ASSERT_TRUE(found);
    EXPECT_FALSE(found->has_value());
}

}  // namespace
}  // namespace velmora::db
