#include "velmora/db/library/keyword_moves.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "products_fixture.hpp"
#include "velmora/db/foundation/days.hpp"
#include "velmora/db/foundation/derived.hpp"
#include "velmora/db/keywords/keyword_history.hpp"
#include "velmora/db/results/id_list.hpp"
#include "velmora/db/results/thin_result_lists.hpp"
#include "west_move_fixture.hpp"

namespace velmora::db {
namespace {

// Every row of a statement, each as its values (blobs in hex) joined by "|".
std::vector<std::string> rows_of(Connection& conn, const std::string& sql) {
    std::vector<std::string> out;
    auto st = conn.prepare(sql);
    EXPECT_TRUE(st) << sql;
    if (!st)
        return out;
    sqlite3_stmt* h = st->handle();
    while (st->step().value_or(false)) {
        std::string row;
        for (int c = 0; c < sqlite3_column_count(h); ++c) {
            if (sqlite3_column_type(h, c) == SQLITE_BLOB) {
                const auto* b = static_cast<const unsigned char*>(sqlite3_column_blob(h, c));
                for (int i = 0; i < sqlite3_column_bytes(h, c); ++i)
                    row += fmt::format("{:02X}", b[i]);
            } else if (const auto* text = sqlite3_column_text(h, c)) {
                row += reinterpret_cast<const char*>(text);
            } else {
                row += "NULL";
            }
            row += '|';
        }
        out.push_back(std::move(row));
    }
    return out;
}

// One watched App Store app (key 100, watched since today - 10) of product 10; product 11 is
// paused, product 12's app is not watched. Each query below is one case.
class KeywordMovesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::exec(*db, fmt::format(R"sql(
INSERT INTO apps (id,store,key,name,seen_at) VALUES (1,'ios','100','Mine',1),(2,'ios','200','Other',1);
INSERT INTO watched VALUES (1,{});
INSERT INTO products (id,kind,name,ios_app,paused,created_at) VALUES
  (10,'app','Mine',1,0,1),(11,'app','Paused',1,1,1),(12,'app','Unwatched',2,0,1);
)sql",
                                    today - 10));
    }

    // A query tracked by product 10 with checks on the given days (offsets from today, each
    // with its total and an optional rank of the app).
    std::int64_t query(std::string text,
                       std::vector<std::tuple<int, int, std::optional<int>>> checks,
                       const char* platform = "iphone") {
        auto id = write_transaction(*db, [&](WriteTx& w) -> DbResult<std::int64_t> {
            auto k = w.query_one<std::int64_t>(
                "INSERT INTO keywords (text,norm) VALUES (?1,?1) RETURNING id", text);
            if (!k)
                return k;
            auto q = w.query_one<std::int64_t>(
                "INSERT INTO queries (keyword_id,country,platform) VALUES (?1,'us',?2) RETURNING "
                "id",
                *k, platform);
            if (!q)
                return q;
            for (std::int64_t p : {10, 11, 12})
                TRY(w.run("INSERT INTO tracked (product_id,query_id,added_at) VALUES (?1,?2,1)", p,
                          *q));
            for (auto [offset, total, rank] : checks) {
                TRY(
                    w.run("INSERT INTO checks (query_id,day,total,formula,top) VALUES "
                          "(?1,?2,?3,1,x'')",
                          *q, today + offset, total));
                if (rank)
                    TRY(w.run("INSERT INTO ranks VALUES (?1,1,?2,?3)", *q, today + offset, *rank));
            }
            return q;
        });
        EXPECT_TRUE(id) << db_error_text(id.error());
        return *id;
    }

    // The query's latest answer, stored under day today+offset with that day's check's total.
    void latest_on(std::int64_t query, int offset) {
        test::exec(*db,
                   fmt::format("INSERT OR REPLACE INTO latest (query_id,at,total,apps,top,day) "
                               "SELECT query_id,{},total,x'','[]',day FROM checks WHERE "
                               "query_id={} AND day={}",
                               (today + offset) * 86'400 + 3600, query, today + offset));
    }

    // A stored result list at the start of day today+offset (UTC), holding the app's key 100 at
    // the given 1-based places among other ids (none: an empty blob).
    void result_list(std::int64_t query, int offset, int total, std::vector<int> places,
                     int length = 0) {
        std::vector<std::uint64_t> ids;
        for (int i = 1; i <= length; ++i)
            ids.push_back(1000 + i);
        for (int p : places)
            ids[p - 1] = 100;
        IdList blob = encode_app_ids(ids);
        auto r = write_transaction(*db, [&](WriteTx& w) -> DbResult<std::int64_t> {
            return w.run(
                "INSERT INTO result_lists (query_id,at,source,total,apps) VALUES "
                "(?1,?2,'device',?3,?4)",
                query, (today + offset) * 86'400 + 60, total, blob);
        });
        ASSERT_TRUE(r) << db_error_text(r.error());
    }

    // Each place row is what its statement gives from the lists, and the moves over 1, 7, 30 and
    // 90 days are those the walk of the lists gives; answers how many place rows keep a run.
    std::size_t expect_kept_places(const std::string& after) {
        std::size_t runs = 0;
        {
            auto r = read_connection(*db);
            const auto kept = rows_of(*r, "SELECT * FROM list_places ORDER BY tracked_id");
            const auto again = rows_of(*r, derived_recompute_sql("list_places"));
            EXPECT_EQ(kept, again) << after;
            runs = rows_of(*r, "SELECT 1 FROM list_places WHERE list_at IS NOT NULL").size();
        }
        std::vector<std::map<std::string, KeywordMoveResult>> kept;
        for (const std::int64_t days : {1, 7, 30, 90})
            kept.push_back(moves(10, days));
        test::exec(*db, "SAVEPOINT walk; DELETE FROM list_places");
        std::size_t i = 0;
        for (const std::int64_t days : {1, 7, 30, 90}) {
            const auto walked = moves(10, days);
            const auto& k = kept[i++];
            EXPECT_EQ(k.size(), walked.size()) << after << ", " << days << " days";
            for (const auto& [text, m] : walked) {
                if (!k.contains(text)) {
                    ADD_FAILURE() << text << " " << after;
                    continue;
                }
                EXPECT_EQ(k.at(text).baseline, m.baseline)
                    << text << ", " << days << " days, " << after;
                EXPECT_EQ(k.at(text).move, m.move) << text << ", " << days << " days, " << after;
            }
        }
        test::exec(*db, "ROLLBACK TO walk; RELEASE walk");
        return runs;
    }

    // The moves over every window of 0 to `last` days, read from the kept trend rows, and the
    // same read from the check and rank rows once every trend row is marked odd (which the
    // reader passes over); answers the first, one map per window.
    std::vector<std::map<std::string, KeywordMoveResult>> expect_trend_rows_give_the_check_rows(
        int last) {
        std::vector<std::map<std::string, KeywordMoveResult>> kept;
        for (int days = 0; days <= last; ++days)
            kept.push_back(moves(10, days));
        test::exec(*db, "UPDATE keyword_trends SET odd=1");
        for (int days = 0; days <= last; ++days) {
            const auto rows = moves(10, days);
            const auto& k = kept[static_cast<std::size_t>(days)];
            EXPECT_EQ(k.size(), rows.size()) << days << " days";
            for (const auto& [text, m] : rows) {
                if (!k.contains(text)) {
                    ADD_FAILURE() << text << ", " << days << " days";
                    continue;
                }
                EXPECT_EQ(k.at(text).move, m.move) << text << ", " << days << " days";
                EXPECT_EQ(k.at(text).baseline, m.baseline) << text << ", " << days << " days";
                EXPECT_EQ(k.at(text).newest, m.newest) << text << ", " << days << " days";
            }
        }
        return kept;
    }

    std::map<std::string, KeywordMoveResult> moves(std::optional<std::int64_t> product,
                                                   std::int64_t days) {
        auto list = keyword_moves(*db, product, days);
        EXPECT_TRUE(list) << db_error_text(list.error());
        std::map<std::string, KeywordMoveResult> out;
        for (auto& m : *list)
            out.emplace(m.move.text, m);
        return out;
    }

    test::ProductsDb db;
    const std::int64_t today = db.today();
};

TEST_F(KeywordMovesTest, KeepsOnlyKeywordsWhosePlaceMoved) {
    query("moved", {{-7, 100, 12}, {0, 100, 9}}, "ipad");
    query("same place other total", {{-7, 100, 12}, {0, 90, 12}});
    query("out twice", {{-7, 100, std::nullopt}, {0, 90, std::nullopt}});
    query("entered", {{-8, 100, std::nullopt}, {-1, 100, 5}});
    query("left", {{-7, 100, 3}, {0, 100, std::nullopt}});
    query("single", {{0, 100, 3}});
    query("late", {{-3, 100, 20}, {0, 100, 10}});
    query("before watched", {{-12, 100, std::nullopt}, {0, 100, 4}});

    auto all = moves(std::nullopt, 7);
    EXPECT_EQ(all.size(), 4u);
    ASSERT_TRUE(all.contains("moved"));
    const KeywordMove& m = all["moved"].move;
    EXPECT_EQ(m.product_id, 10) << "paused and unwatched products take no part";
    EXPECT_EQ(m.platform, core::Platform::ipad);
    EXPECT_EQ(m.country, "us");
    EXPECT_EQ(m.before, 12u);
    EXPECT_EQ(m.now, 9u);
    EXPECT_EQ(m.change, 3);
    ASSERT_EQ(m.trend.size(), 30u);
    EXPECT_EQ(m.trend[29], 9);
    EXPECT_EQ(m.trend[22], 12);
    EXPECT_EQ(m.trend[28], std::nullopt);
    EXPECT_EQ(all["moved"].baseline, RankState::ranked(12, 100));
    EXPECT_EQ(all["moved"].newest, RankState::ranked(9, 100));

    ASSERT_TRUE(all.contains("entered"));
    EXPECT_EQ(all["entered"].move.before, std::nullopt);
    EXPECT_EQ(all["entered"].move.now, 5u);
    EXPECT_EQ(all["entered"].move.change, std::nullopt);
    EXPECT_EQ(all["entered"].baseline, RankState::not_in_results(100));
    ASSERT_TRUE(all.contains("left"));
    EXPECT_EQ(all["left"].move.before, 3u);
    EXPECT_EQ(all["left"].move.now, std::nullopt);
    ASSERT_TRUE(all.contains("late"))
        << "all checks after the baseline day: the first is the baseline";
    EXPECT_EQ(all["late"].move.change, 10);

    EXPECT_TRUE(moves(std::nullopt, 0).empty()) << "the baseline is the newest check itself";
    EXPECT_EQ(moves(10, 7).size(), 4u);
    EXPECT_TRUE(moves(11, 7).empty());
    EXPECT_EQ(moves(std::nullopt, -3).size(), 0u);
}

TEST_F(KeywordMovesTest, BaselineFromStoredResultLists) {
    auto q1 = query("fell out", {{-7, 100, std::nullopt}, {0, 100, std::nullopt}});
    result_list(q1, -9, 100, {3}, 10);        // before the baseline day: only sets the list
    result_list(q1, -6, 100, {57, 90}, 100);  // first occurrence counts
    result_list(q1, -3, 100, {80}, 100);
    auto q2 = query("same as before", {{-7, 100, std::nullopt}, {0, 100, std::nullopt}});
    result_list(q2, -9, 50, {5}, 10);
    result_list(q2, -2, 50, {});  // empty blob: the same list as the row before
    auto q3 = query("empty answer", {{-7, 100, std::nullopt}, {0, 100, std::nullopt}});
    result_list(q3, -9, 50, {5}, 10);
    result_list(q3, -2, 0, {});  // an empty answer keeps the list and matches with total 0
    auto q4 =
        query("back after an empty answer", {{-7, 100, std::nullopt}, {0, 100, std::nullopt}});
    result_list(q4, -9, 50, {5}, 10);
    result_list(q4, -8, 0, {});   // an answer without results
    result_list(q4, -2, 50, {});  // the same list as the last one stored in full

    auto all = moves(10, 7);
    ASSERT_TRUE(all.contains("fell out"));
    EXPECT_EQ(all["fell out"].move.before, 80u);
    EXPECT_EQ(all["fell out"].move.now, std::nullopt);
    EXPECT_EQ(all["fell out"].move.change, std::nullopt);
    EXPECT_EQ(all["fell out"].baseline, RankState::ranked(80, 100));
    ASSERT_TRUE(all.contains("same as before"));
    EXPECT_EQ(all["same as before"].move.before, 5u);
    ASSERT_TRUE(all.contains("empty answer"));
    EXPECT_EQ(all["empty answer"].baseline, RankState::ranked(5, 0));
    ASSERT_TRUE(all.contains("back after an empty answer"));
    EXPECT_EQ(all["back after an empty answer"].move.before, 5u);
    EXPECT_EQ(all["back after an empty answer"].baseline, RankState::ranked(5, 50));
    EXPECT_EQ(all.size(), 4u);

    // A key that is not a number skips the stored lists.
    test::exec(*db, "UPDATE apps SET key='1x00' WHERE id=1");
    EXPECT_TRUE(moves(10, 7).empty());
}

// The place at the baseline of a keyword with a long history comes from the rows of the window
// and the list in force when it opens: a year of daily lists is not read again for each overview.
TEST_F(KeywordMovesTest, BaselineFromStoredResultListsReadsOnlyItsWindow) {
    auto q = query("a year of lists", {{-7, 100, std::nullopt}, {0, 100, std::nullopt}});
    std::vector<std::uint64_t> ids{1001, 1002, 1003, 1004, 1005, 1006, 100, 1008};
    const IdList full = encode_app_ids(ids);
    auto stored = write_transaction(*db, [&](WriteTx& w) -> DbResult<void> {
        // A full list every day of the year before the window, then the same list all week.
        for (int offset = -400; offset <= 0; ++offset)
            TRY(
                w.run("INSERT INTO result_lists (query_id,at,source,total,apps) VALUES "
                      "(?1,?2,'device',100,?3)",
                      q, (today + offset) * 86'400 + 60, offset < -7 ? full : IdList{}));
        return {};
    });
    ASSERT_TRUE(stored) << db_error_text(stored.error());

    // Every row any statement of the readers hands back while the moves are read: from the kept
    // place row, the candidate's row and the one list it names; walking the lists, the window's
    // 8 and the one before them, never the year's 401.
    const auto rows_read = [&] {
        std::int64_t rows = 0;
        const auto count_rows = [](unsigned, void* counter, void*, void*) {
            ++*static_cast<std::int64_t*>(counter);
            return 0;
        };
        for (int n = 1; n <= 3; ++n)
            sqlite3_trace_v2(db->lock_reader(n)->handle(), SQLITE_TRACE_ROW, count_rows, &rows);
        auto all = moves(10, 7);
        for (int n = 1; n <= 3; ++n)
            sqlite3_trace_v2(db->lock_reader(n)->handle(), 0, nullptr, nullptr);
        EXPECT_TRUE(all.contains("a year of lists"));
        EXPECT_EQ(all["a year of lists"].baseline, RankState::ranked(7, 100));
        EXPECT_EQ(all["a year of lists"].move.before, 7u);
        return rows;
    };
    EXPECT_LE(rows_read(), 3);
    test::exec(*db, "DELETE FROM list_places");
    EXPECT_LT(rows_read(), 40);
}

// The baseline taken from the stored result lists is the one their whole history gives when
// walked oldest first as the rule reads (a list stored in full replaces the current one, any
// other row keeps it, a row of the window matches when the current list holds the app), for
// random histories of lists with and without the app, unchanged answers, answers without
// results, a value that is not a list and rows at the very start of the baseline day.
TEST_F(KeywordMovesTest, BaselineFromStoredResultListsIsTheWalkOfTheirWholeHistory) {
    std::mt19937 random(20261228);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    constexpr std::int64_t days = 7;
    const std::int64_t from = (today - days) * 86'400;
    std::map<std::string, std::optional<RankState>> expected;
    for (int i = 0; i < 150; ++i) {
        const auto text = fmt::format("history {}", i);
        const auto q = query(text, {{-7, 100, std::nullopt}, {0, 100, std::nullopt}});
        // Distinct times over the 40 days before today; some at the start of the baseline day.
        std::set<std::int64_t> times;
        const int rows = pick(12);
        while (static_cast<int>(times.size()) < rows)
            times.insert(pick(6) == 0 ? from + pick(2) * 86'400
                                      : (today - 40) * 86'400 + pick(41 * 86'400));
        std::optional<std::int64_t> current;  // the app's place in the current list
        std::optional<RankState> found;
        for (const auto at : times) {
            const int total = pick(4) == 0 ? 0 : 50 + pick(100);
            auto stored = write_transaction(*db, [&](WriteTx& w) -> DbResult<std::int64_t> {
                const auto sql =
                    "INSERT INTO result_lists (query_id,at,source,total,apps) VALUES "
                    "(?1,?2,'device',?3,?4)";
                switch (pick(4)) {
                    case 0:
                    case 1: {  // a list stored in full, holding the app or not
                        std::vector<std::uint64_t> ids;
                        for (int n = 1 + pick(8); n > 0; --n)
                            ids.push_back(pick(3) == 0 ? 100 : 1000 + pick(50));
                        current.reset();
                        for (std::size_t place = 0; place < ids.size(); ++place) {
                            if (ids[place] == 100) {
                                current = static_cast<std::int64_t>(place) + 1;
                                break;
                            }
                        }
                        return w.run(sql, q, at, total, encode_app_ids(ids));
                    }
                    case 2:  // an unchanged answer
                        return w.run(sql, q, at, total, IdList{});
                    default:  // a value that is not a list
                        return w.run(sql, q, at, total, std::string("x"));
                }
            });
            ASSERT_TRUE(stored) << db_error_text(stored.error());
            if (at >= from && current)
                found = RankState::ranked(static_cast<std::uint32_t>(*current),
                                          static_cast<std::uint32_t>(total));
        }
        expected.emplace(text, found);
    }

    const auto all = moves(10, days);
    for (const auto& [text, place] : expected) {
        const auto move = all.find(text);
        if (!place) {
            EXPECT_EQ(move, all.end()) << text;
            continue;
        }
        ASSERT_NE(move, all.end()) << text;
        EXPECT_EQ(move->second.baseline, *place) << text;
    }
}

// The kept place rows (`list_places`) answer what the walk of the lists answers, for random
// histories stored in any order and then changed: lists in full with and without the app (its
// key's bytes also standing inside longer ids), unchanged and empty answers, a value that is not
// a list, rows taken away, moved and rewritten, the lists thinned, the app's key changed to one
// that is not a plain number and back, and days passing beyond the span the rows look over.
// After every change each place row is what its statement gives from the lists, and the moves
// over 1, 7, 30 and 90 days are those the walk gives.
TEST_F(KeywordMovesTest, KeptPlacesGiveTheWalkOfTheLists) {
    std::mt19937 random(20261229);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    std::vector<std::int64_t> queries;
    for (int i = 0; i < 12; ++i)
        queries.push_back(query(fmt::format("lists {}", i), {{-200, 100, std::nullopt},
                                                             {-95, 100, std::nullopt},
                                                             {-31, 100, std::nullopt},
                                                             {-7, 100, std::nullopt},
                                                             {-1, 100, std::nullopt},
                                                             {0, 100, std::nullopt}}));
    // 100 as a list id, and ids whose bytes end in 100's byte.
    const std::vector<std::uint64_t> ids{100, 1001, 1002, 100 + 128, 100 + 128 * 128, 7};
    const auto add = [&](std::int64_t q, std::int64_t at) {
        std::vector<std::uint64_t> list;
        for (int n = pick(6); n > 0; --n)
            list.push_back(ids[static_cast<std::size_t>(pick(static_cast<int>(ids.size())))]);
        const int kind = pick(5);
        auto r = write_transaction(*db, [&](WriteTx& w) -> DbResult<std::int64_t> {
            const auto sql =
                "INSERT OR REPLACE INTO result_lists (query_id,at,source,total,apps) VALUES "
                "(?1,?2,'device',?3,?4)";
            const int total = pick(4) == 0 ? 0 : 10 + pick(90);
            if (kind == 4)
                return w.run(sql, q, at, total, std::string("x"));
            return w.run(sql, q, at, total, kind < 2 ? encode_app_ids(list) : IdList{});
        });
        ASSERT_TRUE(r) << db_error_text(r.error());
    };
    const auto some_time = [&] {
        return (db.today() - 260) * 86'400 + pick(262) * 86'400 + pick(86'400);
    };
    for (const auto q : queries)
        for (int n = pick(30); n > 0; --n)
            add(q, some_time());

    std::size_t runs_kept = 0;  // over all the steps, the place rows with a kept run
    const auto expect_walk = [&](const std::string& after) {
        runs_kept += expect_kept_places(after);
    };
    expect_walk("the first lists");
    for (int step = 0; step < 120 && !HasFailure(); ++step) {
        const auto q = queries[static_cast<std::size_t>(pick(static_cast<int>(queries.size())))];
        const auto row = fmt::format(
            "(query_id,at) IN (SELECT query_id,at FROM result_lists WHERE query_id={} ORDER BY at "
            "DESC LIMIT 1 OFFSET {})",
            q, pick(4) == 0 ? 0 : pick(12));
        std::string what;
        switch (pick(10)) {
            case 0:
            case 1:
                add(q, (db.today() + 1) * 86'400 - pick(3) * 3'600);
                what = "a newest row";
                break;
            case 2:
                add(q, some_time());
                what = "an older row";
                break;
            case 9: {
                // A row at an edge the kept row knows: its span's start, its run's list or last
                // row, the newest row, a second either side.
                std::vector<std::optional<std::int64_t>> edges;
                {
                    auto r = read_connection(*db);
                    auto read = r->query_all<std::optional<std::int64_t>>(
                        "SELECT newest-?2 FROM list_places WHERE query_id=?1 UNION ALL SELECT "
                        "list_at FROM list_places WHERE query_id=?1 UNION ALL SELECT last_at FROM "
                        "list_places WHERE query_id=?1 UNION ALL SELECT newest FROM list_places "
                        "WHERE query_id=?1",
                        q, kListPlaceSpanSecs);
                    ASSERT_TRUE(read);
                    edges = std::move(*read);
                }
                std::vector<std::int64_t> known;
                for (const auto& e : edges)
                    if (e)
                        known.push_back(*e);
                if (known.empty())
                    break;
                const auto at =
                    known[static_cast<std::size_t>(pick(static_cast<int>(known.size())))];
                add(q, at - 1 + pick(3));
                what = "a row at an edge";
                break;
            }
            case 3:
                test::exec(*db, "DELETE FROM result_lists WHERE " + row);
                what = "a row taken away";
                break;
            case 4:
                test::exec(*db,
                           fmt::format("UPDATE result_lists SET apps=CASE {} WHEN 0 THEN x'' WHEN "
                                       "1 THEN x'64' ELSE x'E400' END,total=total+1 WHERE {}",
                                       pick(3), row));
                what = "a row rewritten";
                break;
            case 5:
                test::exec(*db, fmt::format("UPDATE OR IGNORE result_lists SET at=at-{} WHERE {}",
                                            pick(40) * 86'400 + 1, row));
                what = "a row moved";
                break;
            case 6:
                // A value that is not a list would refuse the thinning: such values become
                // unchanged answers first.
                test::exec(*db, "UPDATE result_lists SET apps=x'' WHERE typeof(apps)<>'blob'");
                EXPECT_TRUE(thin_result_lists(*db, db.clock.now_secs()));
                what = "thinning";
                break;
            case 7:
                test::exec(*db,
                           "UPDATE apps SET key=CASE key WHEN '100' THEN '+100' ELSE '100' END "
                           "WHERE id=1");
                what = "the key changed";
                break;
            default:
                db.clock.advance(std::chrono::hours(24 * (1 + pick(20))));
                what = "days passing";
                break;
        }
        expect_walk(fmt::format("step {}: {}", step, what));
    }
    EXPECT_GT(runs_kept, 100u);
}

// The kept place rows at the edges of what they keep, each case a history of stored lists (the
// app's key 100 in a list: 'A'; a list without it: 'B'; an unchanged answer: '-'; at seconds
// from the newest row N, or from the start of the span N - span) and one change of the lists.
TEST_F(KeywordMovesTest, KeptPlacesAtTheirEdges) {
    const std::int64_t n = db.today() * 86'400 + 3'600;
    const std::int64_t s = n - kListPlaceSpanSecs;
    struct Case {
        const char* what;
        std::vector<std::pair<std::int64_t, char>> rows;
        std::string change;  // with {q} for the query
    };
    const std::vector<Case> cases{
        {"a list taken away carries an older run into the span",
         {{s - 100, 'A'}, {s - 50, 'B'}, {s + 10, '-'}, {n, '-'}},
         fmt::format("DELETE FROM result_lists WHERE query_id={{q}} AND at={}", s - 50)},
        {"an unchanged answer before the newest carries an older run into the span",
         {{s - 100, 'A'}, {s + 100, 'B'}, {n, '-'}},
         fmt::format("INSERT INTO result_lists VALUES ({{q}},{},'device',7,x'')", s + 50)},
        {"a run whose last row is the span's start is out of it",
         {{s - 300, 'A'}, {s - 200, '-'}, {s - 100, 'B'}},
         fmt::format("INSERT INTO result_lists VALUES ({{q}},{},'device',7,x'')",
                     s - 200 + kListPlaceSpanSecs)},
        {"a run whose last row is a second after the span's start is in it",
         {{s - 300, 'A'}, {s - 200, '-'}, {s - 100, 'B'}},
         fmt::format("INSERT INTO result_lists VALUES ({{q}},{},'device',7,x'')",
                     s - 201 + kListPlaceSpanSecs)},
        {"a list a second after the kept one ends its run",
         {{n - 500, 'A'}, {n - 400, '-'}, {n, '-'}},
         fmt::format("INSERT INTO result_lists VALUES ({{q}},{},'device',7,x'01')", n - 499)},
        {"an unchanged answer after another list repeats that one",
         {{n - 500, 'A'}, {n - 499, 'B'}},
         fmt::format("INSERT INTO result_lists VALUES ({{q}},{},'device',7,x'')", n - 498)},
        {"a list moved to be the newest",
         {{n - 500, 'A'}, {n - 100, 'B'}, {n, '-'}},
         fmt::format("UPDATE result_lists SET at={} WHERE query_id={{q}} AND at={}", n + 50,
                     n - 500)},
        {"a list without the app moved to be the newest",
         {{n - 500, 'B'}, {n, '-'}},
         fmt::format("UPDATE result_lists SET at={} WHERE query_id={{q}} AND at={}", n + 50,
                     n - 500)},
        {"the newest row taken away",
         {{s - 100, 'A'}, {s + 100, '-'}, {n, 'B'}},
         fmt::format("DELETE FROM result_lists WHERE query_id={{q}} AND at={}", n)},
        {"a list rewritten to hold the app",
         {{s - 100, 'B'}, {s + 100, '-'}, {n, 'B'}},
         fmt::format("UPDATE result_lists SET apps=x'64' WHERE query_id={{q}} AND at={}", s - 100)},
    };
    const std::vector<std::uint64_t> with{7, 100}, without{7, 8};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto q = query(c.what, {{-200, 100, std::nullopt},
                                      {-95, 100, std::nullopt},
                                      {-31, 100, std::nullopt},
                                      {-7, 100, std::nullopt},
                                      {0, 100, std::nullopt}});
        auto stored = write_transaction(*db, [&](WriteTx& w) -> DbResult<void> {
            int total = 10;
            for (const auto& [at, kind] : c.rows)
                TRY(w.run("INSERT INTO result_lists VALUES (?1,?2,'device',?3,?4)", q, at, ++total,
                          kind == 'A'   ? encode_app_ids(with)
                          : kind == 'B' ? encode_app_ids(without)
                                        : IdList{}));
            return {};
        });
        ASSERT_TRUE(stored) << db_error_text(stored.error());
        expect_kept_places("the history");
        test::exec(*db, fmt::format(fmt::runtime(c.change), fmt::arg("q", q)));
        expect_kept_places("the change");
        test::exec(*db, fmt::format("DELETE FROM result_lists WHERE query_id={}", q));
    }
}

// The kept checks of the last days (`keyword_days`) at the edges of their span, each change
// followed by the table against its statement and the moves of 30 to 110 days against those the
// check and rank rows give: a check on the span's first day and on the day before it, a newer
// check that moves the span on, the newest check taken away (the span moves back), a check moved
// to another day and to another search, and ranks changed, moved and taken away.
TEST_F(KeywordMovesTest, KeptChecksAtTheEdgesOfTheirSpan) {
    test::exec(*db, fmt::format("UPDATE watched SET since={}", today - 400));
    const int span = static_cast<int>(kCheckDaySpan);
    const auto a = query("edges a", {{-span - 5, 50, 3},
                                     {-span, 51, 4},
                                     {-span + 1, 52, std::nullopt},
                                     {-span + 2, 53, 14},
                                     {-40, 54, 8},
                                     {0, 55, 2}});
    const auto b = query("edges b", {{-span, 60, 20}, {-35, 61, std::nullopt}, {0, 62, 9}});
    const auto expect_rows = [&](const std::string& after) {
        {
            auto r = read_connection(*db);
            EXPECT_EQ(rows_of(*r, "SELECT * FROM keyword_days ORDER BY 1,2,3"),
                      rows_of(*r, derived_recompute_sql("keyword_days")))
                << after;
        }
        std::vector<std::map<std::string, KeywordMoveResult>> kept;
        for (int days = 30; days <= 110; ++days)
            kept.push_back(moves(10, days));
        // The readers see only what is committed, so the kept rows are marked for good and their
        // marks put back after.
        test::exec(*db,
                   "CREATE TEMP TABLE odd_before AS SELECT tracked_id, odd FROM "
                   "keyword_trends; UPDATE keyword_trends SET odd=1");
        for (int days = 30; days <= 110; ++days) {
            const auto rows = moves(10, days);
            const auto& k = kept[static_cast<std::size_t>(days - 30)];
            EXPECT_EQ(k.size(), rows.size()) << after << ", " << days << " days";
            for (const auto& [text, m] : rows) {
                if (!k.contains(text)) {
                    ADD_FAILURE() << text << ", " << days << " days, " << after;
                    continue;
                }
                EXPECT_EQ(k.at(text).move, m.move) << text << ", " << days << " days, " << after;
                EXPECT_EQ(k.at(text).baseline, m.baseline)
                    << text << ", " << days << " days, " << after;
                EXPECT_EQ(k.at(text).newest, m.newest)
                    << text << ", " << days << " days, " << after;
            }
        }
        test::exec(*db,
                   "UPDATE keyword_trends SET odd=(SELECT o.odd FROM odd_before o WHERE "
                   "o.tracked_id=keyword_trends.tracked_id); DROP TABLE odd_before");
    };
    expect_rows("the checks");
    const std::vector<std::pair<const char*, std::string>> changes{
        {"a newer check", fmt::format("INSERT INTO checks (query_id,day,total,formula,top) VALUES "
                                      "({},{},56,1,x'');INSERT INTO ranks VALUES ({},1,{},1)",
                                      a, today + 1, a, today + 1)},
        {"the newest check taken away",
         fmt::format("DELETE FROM checks WHERE query_id={} AND day={}", a, today + 1)},
        {"a check on the day before the span put back",
         fmt::format("DELETE FROM checks WHERE query_id={0} AND day={1};INSERT INTO checks "
                     "(query_id,day,total,formula,top) VALUES ({0},{1},57,1,x'')",
                     a, today - span)},
        {"a check moved to another day",
         fmt::format("UPDATE checks SET day=day-3 WHERE query_id={} AND day={}", a, today - 40)},
        {"a check moved to another search",
         fmt::format("UPDATE checks SET query_id={} WHERE query_id={} AND day={}", b, a,
                     today - span + 2)},
        {"a rank changed",
         fmt::format("UPDATE ranks SET rank=30 WHERE query_id={} AND day={}", b, today - span)},
        {"a rank moved to the day before",
         fmt::format("UPDATE ranks SET day=day-1 WHERE query_id={} AND day={}", a, today - span)},
        {"a rank taken away",
         fmt::format("DELETE FROM ranks WHERE query_id={} AND day={}", b, today - span)},
        {"the newest check of a search taken away",
         fmt::format("DELETE FROM checks WHERE query_id={} AND day={}", b, today)},
    };
    for (const auto& [what, sql] : changes) {
        test::exec(*db, sql);
        expect_rows(what);
    }
}

// A short window's moves come from the kept trend rows: the pages read for them do not grow
// with the history behind the window, where each search's newest check and rank rows lie on
// pages of their own.
TEST_F(KeywordMovesTest, ShortWindowReadsNoMorePagesAfterAYearThanAfterAMonth) {
    // 60 searches checked every day of the month, each ranked on most days.
    for (int i = 0; i < 60; ++i) {
        std::vector<std::tuple<int, int, std::optional<int>>> days;
        for (int d = -29; d <= 0; ++d)
            days.emplace_back(d, 100 + i,
                              (i + d) % 4 ? std::optional<int>(1 + (i - d) % 50) : std::nullopt);
        query(fmt::format("search {}", i), days);
    }
    // The pages the readers load from the file while the moves of a week are read, their caches
    // emptied first.
    const auto pages_read = [&] {
        for (int n = 1; n <= 3; ++n) {
            sqlite3* handle = db->lock_reader(n)->handle();
            sqlite3_db_release_memory(handle);
            int current = 0, high = 0;
            sqlite3_db_status(handle, SQLITE_DBSTATUS_CACHE_MISS, &current, &high, 1);
        }
        auto all = moves(10, 7);
        int pages = 0;
        for (int n = 1; n <= 3; ++n) {
            int current = 0, high = 0;
            sqlite3_db_status(db->lock_reader(n)->handle(), SQLITE_DBSTATUS_CACHE_MISS, &current,
                              &high, 0);
            pages += current;
        }
        return std::pair{pages, all};
    };
    ASSERT_TRUE(rebuild_derived(*db->lock_writer()));
    const auto [month_pages, month] = pages_read();
    EXPECT_GT(month.size(), 30u);

    // Then the eleven months before it, written with the derived triggers off and the derived
    // tables rebuilt once after (row by row, the triggers would take seconds).
    for (std::string_view name : derived_objects())
        test::exec(*db, fmt::format("DROP TRIGGER IF EXISTS \"{}\"", name));
    test::exec(*db,
               fmt::format("WITH RECURSIVE d(x) AS (SELECT -365 UNION ALL SELECT x+1 FROM d WHERE "
                           "x<-30) INSERT INTO checks (query_id,day,total,formula,top) SELECT q.id,"
                           "{0}+d.x,100,1,x'' FROM queries q, d;"
                           "WITH RECURSIVE d(x) AS (SELECT -365 UNION ALL SELECT x+1 FROM d WHERE "
                           "x<-30) INSERT INTO ranks SELECT q.id,1,{0}+d.x,1+(q.id-d.x)%50 FROM "
                           "queries q, d",
                           today));
    auto rebuilt = rebuild_derived(*db->lock_writer());
    ASSERT_TRUE(rebuilt) << db_error_text(rebuilt.error());
    const auto [year_pages, year] = pages_read();
    ASSERT_EQ(year.size(), month.size());
    for (const auto& [text, m] : month) {
        EXPECT_EQ(year.at(text).move, m.move) << text;
        EXPECT_EQ(year.at(text).baseline, m.baseline) << text;
        EXPECT_EQ(year.at(text).newest, m.newest) << text;
    }
    EXPECT_LE(year_pages, month_pages + 2) << "a month: " << month_pages;
}

// A 90-day window's moves come from the kept trend rows and the kept checks of the last days:
// the pages read for them after a year are those read after the span those checks keep.
TEST_F(KeywordMovesTest, LongWindowReadsNoMorePagesAfterAYearThanAfterItsSpan) {
    test::exec(*db, fmt::format("UPDATE watched SET since={}", today - 400));
    // 60 searches checked every day of the span, each ranked on most days.
    for (int i = 0; i < 60; ++i) {
        std::vector<std::tuple<int, int, std::optional<int>>> days;
        for (int d = -static_cast<int>(kCheckDaySpan) + 1; d <= 0; ++d)
            days.emplace_back(d, 100 + i,
                              (i + d) % 4 ? std::optional<int>(1 + (i - d) % 50) : std::nullopt);
        query(fmt::format("search {}", i), days);
    }
    // The pages the readers load from the file while the moves of a week are read, their caches
    // emptied first.
    const auto pages_read = [&] {
        for (int n = 1; n <= 3; ++n) {
            sqlite3* handle = db->lock_reader(n)->handle();
            sqlite3_db_release_memory(handle);
            int current = 0, high = 0;
            sqlite3_db_status(handle, SQLITE_DBSTATUS_CACHE_MISS, &current, &high, 1);
        }
        auto all = moves(10, 90);
        int pages = 0;
        for (int n = 1; n <= 3; ++n) {
            int current = 0, high = 0;
            sqlite3_db_status(db->lock_reader(n)->handle(), SQLITE_DBSTATUS_CACHE_MISS, &current,
                              &high, 0);
            pages += current;
        }
        return std::pair{pages, all};
    };
    ASSERT_TRUE(rebuild_derived(*db->lock_writer()));
    const auto [span_pages, month] = pages_read();
    EXPECT_GT(month.size(), 30u);

    // Then the rest of the year before it, written with the derived triggers off and the derived
    // tables rebuilt once after (row by row, the triggers would take seconds).
    for (std::string_view name : derived_objects())
        test::exec(*db, fmt::format("DROP TRIGGER IF EXISTS \"{}\"", name));
    test::exec(
        *db, fmt::format("WITH RECURSIVE d(x) AS (SELECT -365 UNION ALL SELECT x+1 FROM d WHERE "
                         "x<-{1}) INSERT INTO checks (query_id,day,total,formula,top) SELECT q.id,"
                         "{0}+d.x,100,1,x'' FROM queries q, d;"
                         "WITH RECURSIVE d(x) AS (SELECT -365 UNION ALL SELECT x+1 FROM d WHERE "
                         "x<-{1}) INSERT INTO ranks SELECT q.id,1,{0}+d.x,1+(q.id-d.x)%50 FROM "
                         "queries q, d",
                         today, kCheckDaySpan));
    auto rebuilt = rebuild_derived(*db->lock_writer());
    ASSERT_TRUE(rebuilt) << db_error_text(rebuilt.error());
    const auto [year_pages, year] = pages_read();
    ASSERT_EQ(year.size(), month.size());
    for (const auto& [text, m] : month) {
        EXPECT_EQ(year.at(text).move, m.move) << text;
        EXPECT_EQ(year.at(text).baseline, m.baseline) << text;
        EXPECT_EQ(year.at(text).newest, m.newest) << text;
    }
    EXPECT_LE(year_pages, span_pages + 2) << "the span: " << span_pages;
}

// The moves taken from the kept trend rows are the ones the check and rank rows give (read
// when the kept rows are marked as holding odd values), for every window and however the rows
// lie: gaps, a baseline before the kept days or after the baseline day, ranks without a check,
// checks after today (a clock set back) and a single check.
TEST_F(KeywordMovesTest, KeptTrendRowsGiveTheMovesOfTheCheckRows) {
    using Checks = std::vector<std::tuple<int, int, std::optional<int>>>;
    query("every day", [] {
        Checks days;
        for (int d = -40; d <= 0; ++d)
            days.emplace_back(d, 100 - d,
                              d % 3 ? std::optional<int>(1 + (-d * 7) % 30) : std::nullopt);
        return days;
    }());
    query("gaps", {{-33, 80, 4},
                   {-31, 81, std::nullopt},
                   {-20, 82, 15},
                   {-9, 83, 2},
                   {-8, 84, std::nullopt},
                   {-2, 85, 11},
                   {0, 86, 6}});
    query("old baseline", {{-60, 70, 8}, {-45, 70, 3}, {0, 71, 5}});
    query("older than the kept days",
          {{-150, 60, 4}, {-99, 61, 7}, {-98, 62, std::nullopt}, {-2, 63, 12}, {0, 64, 9}});
    query("all late", {{-3, 90, 20}, {-1, 91, std::nullopt}, {0, 92, 10}});
    query("unranked now", {{-10, 50, 7}, {-5, 50, 9}, {0, 50, std::nullopt}});
    query("single", {{0, 100, 3}});
    query("days ahead", {{-12, 60, 9}, {-6, 61, 4}, {0, 62, 2}, {2, 63, std::nullopt}});
    const auto unranked = query("rank without a check", {{-14, 40, 30}, {0, 41, 25}});
    test::exec(*db, fmt::format("INSERT INTO ranks VALUES ({0},1,{1},44),({0},1,{2},45)", unranked,
                                today - 7, today - 1));

    const auto kept = expect_trend_rows_give_the_check_rows(110);
    EXPECT_EQ(kept[7].size(), 7u);
    EXPECT_GT(kept[90].size(), 0u);
}

// A kept trend row whose masks name days the row does not keep (a file written by hand, or
// broken) is not read: the moves are those of the check and rank rows, however many numbers its
// lists then hold.
TEST_F(KeywordMovesTest, TrendRowsWithDaysTheyDoNotKeepGiveTheMovesOfTheCheckRows) {
    query("every day", [] {
        std::vector<std::tuple<int, int, std::optional<int>>> days;
        for (int d = -40; d <= 0; ++d)
            days.emplace_back(d, 100 - d, std::optional<int>(1 + (-d * 7) % 30));
        return days;
    }());
    query("ranked twice", {{-20, 80, 12}, {-3, 81, 5}, {0, 82, 9}});
    const std::vector<std::int64_t> windows = {1, 3, 7, 30, 31, 90};
    // The moves read from the check and rank rows (the readers see only what is committed).
    test::exec(*db, "UPDATE keyword_trends SET odd=1");
    std::vector<std::map<std::string, KeywordMoveResult>> from_rows;
    for (const auto days : windows)
        from_rows.push_back(moves(10, days));
    test::exec(*db,
               "UPDATE keyword_trends SET odd=0; CREATE TABLE kept AS SELECT tracked_id,checks,"
               "ranked,ranks,older_totals FROM keyword_trends");

    const std::string more = "',1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24'";
    const std::vector<std::pair<const char*, std::string>> cases{
        {"days after the kept ones", "checks=checks|(16777215<<32),ranked=ranked|(16777215<<32)"},
        {"every day a mask holds", "checks=-1,ranked=-1"},
        {"checks only", "checks=checks|(16777215<<32)"},
    };
    for (const auto& [what, masks] : cases) {
        test::exec(*db, fmt::format("UPDATE keyword_trends SET {},ranks=ranks||{},"
                                    "older_totals=older_totals||{}",
                                    masks, more, more));
        for (std::size_t i = 0; i < windows.size(); ++i) {
            const auto rows = moves(10, windows[i]);
            EXPECT_EQ(rows.size(), from_rows[i].size()) << what << ", " << windows[i] << " days";
            for (const auto& [text, m] : rows) {
                if (!from_rows[i].contains(text)) {
                    ADD_FAILURE() << text << ", " << what << ", " << windows[i] << " days";
                    continue;
                }
                const auto& k = from_rows[i].at(text);
                EXPECT_EQ(k.move, m.move) << text << ", " << what << ", " << windows[i] << " days";
                EXPECT_EQ(k.baseline, m.baseline) << text << ", " << what;
                EXPECT_EQ(k.newest, m.newest) << text << ", " << what;
            }
        }
        test::exec(*db,
                   "UPDATE keyword_trends AS kt SET checks=k.checks,ranked=k.ranked,ranks=k.ranks,"
                   "older_totals=k.older_totals FROM kept k WHERE k.tracked_id=kt.tracked_id");
    }
    EXPECT_EQ(from_rows[2].size(), 2u);
}

// The newest check of a move is its latest answer's, on the day that answer was stored under,
// whatever the days of the checks stored before it (after a move west, a later one), from the
// kept trend rows and the kept checks of the last days as from the check and rank rows: the
// baseline is the last check on or before the baseline day, else the first check on another day,
// and a latest answer stored under a day not after the baseline day has no move.
TEST_F(KeywordMovesTest, TheNewestCheckIsTheLatestAnswers) {
    // (the checks, the day of the latest answer)
    const std::vector<
        std::tuple<const char*, std::vector<std::tuple<int, int, std::optional<int>>>, int>>
        cases{
            {"west", {{0, 5, 2}, {1, 5, 5}}, 0},
            {"west, an older baseline", {{-7, 100, 9}, {0, 100, 2}, {1, 100, 5}}, 0},
            {"west, out of the results now", {{0, 5, std::nullopt}, {1, 5, 5}}, 0},
            {"west, entered now", {{-3, 5, std::nullopt}, {0, 5, 4}, {1, 5, std::nullopt}}, 0},
            {"west long ago", {{-10, 100, 4}, {-9, 100, 6}}, -10},
            {"west, older checks beyond the kept days",
             {{-120, 100, 30}, {-40, 100, 20}, {0, 100, 2}, {1, 100, 5}},
             0},
            {"west, only the two checks", {{-1, 100, 3}, {0, 100, 7}}, -1},
            {"east", {{-8, 100, 12}, {0, 100, 9}}, 0},
        };
    for (const auto& [text, checks, day] : cases) {
        const auto q = query(text, checks);
        latest_on(q, day);
    }
    const auto kept = expect_trend_rows_give_the_check_rows(130);
    for (const std::size_t days : {7, 40}) {
        const auto& week = kept[days];
        SCOPED_TRACE(days);
        ASSERT_TRUE(week.contains("west"));
        EXPECT_EQ(week.at("west").move.before, 5u);
        EXPECT_EQ(week.at("west").move.now, 2u);
        EXPECT_EQ(week.at("west").move.change, 3);
        EXPECT_EQ(week.at("west").move.trend.back(), 2);
        ASSERT_TRUE(week.contains("west, an older baseline"));
        EXPECT_EQ(week.at("west, an older baseline").move.before, 9u);
        EXPECT_EQ(week.at("west, an older baseline").move.now, 2u);
        ASSERT_TRUE(week.contains("west, out of the results now"));
        EXPECT_EQ(week.at("west, out of the results now").move.before, 5u);
        EXPECT_EQ(week.at("west, out of the results now").move.now, std::nullopt);
        ASSERT_TRUE(week.contains("west, entered now"));
        EXPECT_EQ(week.at("west, entered now").move.now, 4u);
        ASSERT_TRUE(week.contains("east"));
        EXPECT_EQ(week.at("east").move.change, 3);
    }
    EXPECT_FALSE(kept[7].contains("west long ago")) << "an answer before the baseline day";
    ASSERT_TRUE(kept[11].contains("west long ago"));
    EXPECT_EQ(kept[11].at("west long ago").move.before, 6u);
    EXPECT_EQ(kept[11].at("west long ago").move.now, 4u);
    EXPECT_EQ(kept[40].at("west, older checks beyond the kept days").move.before, 20u);
    EXPECT_EQ(kept[130].at("west, older checks beyond the kept days").move.before, 30u);
    EXPECT_FALSE(kept[1].contains("west, only the two checks"))
        << "the latest answer's day is the baseline day: no move";
    ASSERT_TRUE(kept[7].contains("west, only the two checks"));
    EXPECT_EQ(kept[7].at("west, only the two checks").move.before, 7u);
    EXPECT_EQ(kept[7].at("west, only the two checks").move.now, 3u);
    EXPECT_TRUE(kept[0].empty());
}

// The 30-day trend of a move is what `rank_series` reads from the check and rank rows, however
// they lie: checks before the watched-since day, ranks without a check, days outside the window,
// days after today (a clock set back) and a total that is not an integer.
TEST_F(KeywordMovesTest, TrendsAreTheSeriesOfTheCheckRows) {
    const std::vector<std::tuple<int, int, std::optional<int>>> moved{{-7, 100, 12}, {0, 100, 9}};
    const auto with = [&](std::vector<std::tuple<int, int, std::optional<int>>> more) {
        more.insert(more.end(), moved.begin(), moved.end());
        return more;
    };
    query("plain", moved);
    query("before watched", with({{-20, 100, std::nullopt},
                                  {-15, 100, 30},
                                  {-12, 100, 31},
                                  {-11, 100, std::nullopt},
                                  {-10, 100, std::nullopt}}));
    query("outside the window", with({{-45, 100, 2}, {-31, 100, 3}, {-30, 100, 4}, {-29, 100, 5}}));
    query("every day", [&] {
        std::vector<std::tuple<int, int, std::optional<int>>> days;
        for (int d = -40; d <= 0; ++d)
            days.emplace_back(d, 100,
                              d == -7  ? std::optional<int>(12)
                              : d == 0 ? std::optional<int>(9)
                              : d % 3  ? std::optional<int>(1 + (-d % 40))
                                       : std::nullopt);
        return days;
    }());
    query("two days ahead", with({{2, 100, std::nullopt}}));
    query("three days ahead", with({{3, 100, std::nullopt}, {-28, 100, 40}}));
    const auto unranked = query("rank without a check", moved);
    const auto odd = query("odd total", with({{-3, 100, 7}}));
    test::exec(*db, fmt::format("INSERT INTO ranks VALUES ({0},1,{1},44),({0},1,{2},45);"
                                "UPDATE checks SET total='many' WHERE query_id={3} AND day={4}",
                                unranked, today - 4, today - 2, odd, today - 3));

    auto all = moves(10, 7);
    EXPECT_EQ(all.size(), 8u);
    auto reader = read_connection(*db);
    for (const auto& [text, m] : all) {
        auto series = rank_series(*reader, m.move.query_id, 1, today - 29, today);
        ASSERT_TRUE(series) << db_error_text(series.error());
        EXPECT_EQ(m.move.trend, *series) << text;
    }
    EXPECT_EQ(all["rank without a check"].move.trend[25], 44);
    EXPECT_EQ(all["before watched"].move.trend[29 - 15], 30);
    EXPECT_EQ(all["before watched"].move.trend[29 - 11], std::nullopt);
    EXPECT_EQ(all["before watched"].move.trend[29 - 10], 0);
}

// After the move west the app rose from 5th, at the check stored first, to 2nd in the latest
// answer, stored under the day before: the overview's moves say so for a week and for a longer
// window; the product watched from the later day on did not move.
using WestMoveMovesTest = testing_support::WestMoveTest;
TEST_F(WestMoveMovesTest, TheAppMovedUpToItsPlaceInTheLatestAnswer) {
    for (const std::int64_t days : {7, 40}) {
        SCOPED_TRACE(days);
        auto moves = keyword_moves(db(), std::nullopt, days);
        ASSERT_TRUE(moves) << db_error_text(moves.error());
        ASSERT_EQ(moves->size(), 1u);
        const auto& m = moves->front();
        EXPECT_EQ(m.move.product_id, 1);
        EXPECT_EQ(m.move.before, 5u);
        EXPECT_EQ(m.move.now, 2u);
        EXPECT_EQ(m.move.change, 3);
        EXPECT_EQ(m.baseline, RankState::ranked(5, 5));
        EXPECT_EQ(m.newest, RankState::ranked(2, 5));
        EXPECT_EQ(m.move.trend.back(), 2);
    }
}

}  // namespace
}  // namespace velmora::db
