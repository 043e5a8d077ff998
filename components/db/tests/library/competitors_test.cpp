#include "velmora/db/library/competitors.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "products_fixture.hpp"
#include "velmora/db/foundation/days.hpp"
#include "velmora/db/foundation/undo.hpp"
#include "velmora/db/results/id_list.hpp"

namespace velmora::db {
namespace {

using Ranks =
    std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t>>;  // query, day, rank

class CompetitorsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::exec(*db, R"sql(
INSERT INTO apps (id,store,key,name,seen_at) VALUES
  (1,'ios','100','Mine',1),(2,'play','com.mine','Mine',1),(3,'ios','300','Rival: Notes & more',1),
  (4,'play','com.rival','Rival Play',1),(5,'ios','+500','Plus',1),(6,'ios','50a0','Letter',1),
  (7,'ios','700','Seven',1);
INSERT INTO products (id,kind,name,ios_app,play_app,created_at) VALUES (10,'app','Mine',1,2,1),(11,'idea','Idea',NULL,NULL,1);
INSERT INTO keywords (id,text,norm) VALUES (1,'a','a'),(2,'b','b');
INSERT INTO queries (id,keyword_id,country,platform) VALUES (1,1,'us','iphone'),(2,2,'us','iphone');
)sql");
        // Day lists: query 1 has 300 at the head on day d1 and twice (places 2 and 4) on d2, not
        // at all on d3; query 2's last full answer lists 300 at place 7 on d3 and 500 at place 1.
        check(1, today - 3, {300, 1, 2});
        check(1, today - 2, {9, 300, 8, 300});
        check(1, today - 1, {9, 8});
        check(2, today - 1, {300, 500});
        latest(1, today - 1, {9, 8, 7, 6, 5, 300});
        latest(2, today - 1, {500, 1, 2, 3, 4, 5, 300});
    }

    void check(std::int64_t query, std::int64_t day, std::vector<std::uint64_t> top) {
        auto blob = encode_app_ids(top);
        auto r = write_transaction(*db, [&](WriteTx& w) {
            return w.run(
                "INSERT INTO checks (query_id,day,total,formula,top) VALUES (?1,?2,100,1,?3)",
                query, day, blob);
        });
        ASSERT_TRUE(r) << db_error_text(r.error());
    }
    void latest(std::int64_t query, std::int64_t day, std::vector<std::uint64_t> apps) {
        auto blob = encode_app_ids(apps);
        auto r = write_transaction(*db, [&](WriteTx& w) {
            return w.run(
                "INSERT INTO latest (query_id,at,total,apps,top) VALUES (?1,?2,100,?3,'[]')", query,
                day * 86'400 + 3600, blob);
        });
        ASSERT_TRUE(r) << db_error_text(r.error());
    }
    Ranks ranks(std::int64_t app) {
        auto r = read_connection(*db);
        return r
            ->query_all<std::int64_t, std::int64_t, std::int64_t>(
                "SELECT query_id,day,rank FROM ranks WHERE app_id=?1 ORDER BY query_id,day", app)
            .value();
    }
    std::optional<std::int64_t> since(std::int64_t app) {
        auto r = read_connection(*db);
        return r->query_optional<std::int64_t>("SELECT since FROM watched WHERE app_id=?1", app)
            .value();
    }

    test::ProductsDb db;
    const std::int64_t today = db.today();
};

TEST_F(CompetitorsTest, AddingNamesPlacesWatchesAndBackfills) {
    auto id = add_rival(*db, 10, 3, "you");
    ASSERT_TRUE(id) << db_error_text(id.error());
    auto got = get_rival(*db, *id);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->first.name, "Rival");
    EXPECT_EQ(got->first.ios->id, 3);
    EXPECT_FALSE(got->first.play);
    EXPECT_EQ(got->second.id, 10);
    EXPECT_EQ(since(3), today);
    // Places from the day lists (the first occurrence counts), then the last full answers on
    // their day where the day list had no place.
    EXPECT_EQ(ranks(3),
              (Ranks{{1, today - 3, 1}, {1, today - 2, 2}, {1, today - 1, 6}, {2, today - 1, 1}}));

    // The same app again for the same product is refused; for another product it is added,
    // without a second back-fill.
    auto again = add_rival(*db, 10, 3, "you");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), DbError::invalid("Rival is already a competitor."));
    test::exec(*db, "DELETE FROM ranks");
    auto other = add_rival(*db, 11, 3, "Claude");
    ASSERT_TRUE(other);
    EXPECT_TRUE(ranks(3).empty());

    // Positions run over all products; names do not follow later renames.
    auto r = read_connection(*db);
    EXPECT_EQ(r->query_one<std::int64_t>("SELECT position FROM rivals WHERE id=?1", *id).value(),
              1);
    EXPECT_EQ(r->query_one<std::int64_t>("SELECT position FROM rivals WHERE id=?1", *other).value(),
              2);
    test::exec(*db, "UPDATE apps SET name='Renamed' WHERE id=3");
    EXPECT_EQ(get_rival(*db, *id)->first.name, "Rival");

    // The undo entry of an addition removes the competitor; the app stays watched.
    auto entries = undo_list(*db).value();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].label, "Added Rival as a competitor");
    EXPECT_EQ(entries[0].by, "Claude");
    ASSERT_TRUE(apply_undo(*db, entries[0].id));
    EXPECT_EQ(get_rival(*db, *other).error().kind, DbErrorKind::not_found);
    EXPECT_EQ(since(3), today);
}

TEST_F(CompetitorsTest, RefusalsAndAppsWithoutBackfill) {
    EXPECT_EQ(add_rival(*db, 10, 1, "you").error(), DbError::invalid("That is this app itself."));
    EXPECT_EQ(add_rival(*db, 10, 2, "you").error(), DbError::invalid("That is this app itself."));
    EXPECT_EQ(add_rival(*db, 10, 99, "you").error().kind, DbErrorKind::not_found);
    EXPECT_FALSE(since(1)) << "a refusal writes nothing";

    auto play = add_rival(*db, 10, 4, "you");
    ASSERT_TRUE(play);
    auto got = get_rival(*db, *play).value();
    EXPECT_TRUE(got.first.play && !got.first.ios);
    EXPECT_EQ(since(4), today);
    EXPECT_TRUE(ranks(4).empty());

    ASSERT_TRUE(add_rival(*db, 10, 5, "you"));  // "+500" is read as 500
    EXPECT_EQ(ranks(5), (Ranks{{2, today - 1, 2}}));
    ASSERT_TRUE(add_rival(*db, 10, 6, "you"));  // "50a0" is no number
    EXPECT_EQ(since(6), today);
    EXPECT_TRUE(ranks(6).empty());

    // Watching again leaves the day and the ranks as they were.
    test::exec(*db, "UPDATE watched SET since=5 WHERE app_id=5");
    auto w =
        write_transaction(*db, [&](WriteTx& c) { return watch_app(c, 5, db->clock().now_secs()); });
    ASSERT_TRUE(w);
    EXPECT_EQ(since(5), 5);
    EXPECT_EQ(ranks(5).size(), 1u);
}

TEST_F(CompetitorsTest, LinkingASecondApp) {
    auto id = add_rival(*db, 10, 4, "you").value();
    ASSERT_TRUE(link_rival_app(*db, id, 3));
    auto got = get_rival(*db, id).value();
    EXPECT_EQ(got.first.ios->id, 3);
    EXPECT_EQ(got.first.play->id, 4);
    EXPECT_EQ(since(3), today);

    // A competitor that does not exist: NotFound, and the app is not watched.
    EXPECT_EQ(link_rival_app(*db, 999, 7).error().kind, DbErrorKind::not_found);
    EXPECT_FALSE(since(7));
    EXPECT_EQ(link_rival_app(*db, id, 999).error().kind, DbErrorKind::not_found);

    // Another competitor of the product taking the same App Store app is the user's mistake,
    // refused by name before anything is written.
    auto second = add_rival(*db, 10, 7, "you").value();
    auto clash = link_rival_app(*db, second, 3);
    ASSERT_FALSE(clash);
    EXPECT_EQ(clash.error().kind, DbErrorKind::invalid);
    EXPECT_TRUE(clash.error().message.ends_with(" is already a competitor."))
        << clash.error().message;
    EXPECT_EQ(get_rival(*db, second)->first.ios->id, 7);
}

TEST_F(CompetitorsTest, RemovingAndUndoing) {
    auto id = add_rival(*db, 10, 3, "you").value();
    auto before = read_connection(*db)->query_one<std::int64_t, std::int64_t, std::string>(
        "SELECT position,created_at,name FROM rivals WHERE id=?1", id);
    ASSERT_TRUE(before);
    EXPECT_EQ(delete_rival(*db, 999, "you").error().kind, DbErrorKind::not_found);
    auto undo_id = delete_rival(*db, id, "you");
    ASSERT_TRUE(undo_id);
    EXPECT_EQ(get_rival(*db, id).error().kind, DbErrorKind::not_found);
    EXPECT_EQ(since(3), today);
    EXPECT_FALSE(ranks(3).empty());

    auto entries = undo_list(*db).value();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries[0].label, "Removed Rival");
    EXPECT_EQ(entries[0].by, "you");
    EXPECT_EQ(entries[0].id, *undo_id);
    ASSERT_TRUE(apply_undo(*db, *undo_id));
    auto after = read_connection(*db)->query_one<std::int64_t, std::int64_t, std::string>(
        "SELECT position,created_at,name FROM rivals WHERE id=?1", id);
    ASSERT_TRUE(after);
    EXPECT_EQ(*after, *before);
}

// A last full answer stored under another day than its time falls on in the zone now in force
// (the zone has moved since) gives the app's place on the day it was stored under.
TEST_F(CompetitorsTest, TheLastFullAnswerFillsTheDayItWasStoredUnder) {
    test::exec(*db, fmt::format("UPDATE latest SET day={} WHERE query_id=2", today - 2));
    ASSERT_TRUE(add_rival(*db, 10, 3, "you"));
    EXPECT_EQ(ranks(3), (Ranks{{1, today - 3, 1},
                               {1, today - 2, 2},
                               {1, today - 1, 6},
                               {2, today - 2, 7},
                               {2, today - 1, 1}}));
}

}  // namespace
}  // namespace velmora::db
