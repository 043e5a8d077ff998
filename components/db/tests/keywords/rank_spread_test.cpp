#include "velmora/db/keywords/rank_spread.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "keyword_store_fixture.hpp"
#include "velmora/db/foundation/derived.hpp"
#include "velmora/db/keywords/queries.hpp"

namespace velmora::db {
namespace {

using core::Platform;

class RankSpreadTest : public testing_support::KeywordStoreTest {
  protected:
    std::int64_t track(std::int64_t product, std::string_view text, core::CountryCode country,
                       Platform platform = Platform::iphone) {
        const auto query = ensure_query(db(), text, country, platform).value();
        exec("INSERT INTO tracked (product_id,query_id,added_at) VALUES (?1,?2,0)", product, query);
        return query;
    }
    // A check today with a latest answer, and the app's rank in it when given.
    void checked(std::int64_t query, std::optional<std::int64_t> app, std::int64_t place) {
        check(query, today);
        latest(query, noon, 100);
        if (app)
            rank(query, *app, today, place);
    }

    // The spread straight from the check, rank and latest rows: the rank of each tracked row in
    // its query's latest answer, on the day that answer was stored under (for an answer kept
    // without it, the newest check).
    std::vector<SpreadRow> spread_of_rows(std::optional<std::int64_t> product,
                                          std::optional<std::string> country,
                                          std::optional<std::string> device) {
        auto reader = read_connection(db());
        auto rows = reader->query_all<std::int64_t, std::int64_t, std::int64_t, std::int64_t,
                                      std::int64_t, std::int64_t, std::int64_t, std::int64_t>(
            "SELECT p.id,count(DISTINCT q.keyword_id),count(DISTINCT q.country),"
            "coalesce(sum(r.rank=1),0),coalesce(sum(r.rank BETWEEN 2 AND 10),0),"
            "coalesce(sum(r.rank>10),0),"
            "coalesce(sum(t.id IS NOT NULL AND r.rank IS NULL AND l.query_id IS NOT NULL),0),"
            "coalesce(sum(t.id IS NOT NULL AND r.rank IS NULL AND l.query_id IS NULL),0) "
            "FROM products p LEFT JOIN tracked t ON t.product_id=p.id LEFT JOIN queries q ON "
            "q.id=t.query_id LEFT JOIN latest l ON l.query_id=q.id LEFT JOIN ranks r ON "
            "r.query_id=q.id AND r.app_id=p.ios_app AND r.day=coalesce(l.day,(SELECT max(c.day) "
            "FROM checks c WHERE c.query_id=q.id)) WHERE p.kind='app' AND (?1 IS NULL OR p.id=?1) "
            "AND (?2 IS "
            "NULL OR q.country=?2) AND (?3 IS NULL OR q.platform=?3) GROUP BY p.id ORDER BY "
            "p.position,p.id",
            product, country, device);
        EXPECT_TRUE(rows) << db_error_text(rows.error());
        std::vector<SpreadRow> out;
        for (const auto& [id, keywords, countries, first, top, ranked, outside, waiting] :
             rows.value_or(decltype(rows)::value_type{}))
            out.push_back(SpreadRow{id, keywords, countries, first, top, ranked, outside, waiting});
        return out;
    }

    // The pages the readers load from the file while the spread is read, their caches emptied
    // first.
    std::pair<int, std::vector<SpreadRow>> pages_for_spread() {
        for (int n = 1; n <= 3; ++n) {
            sqlite3* handle = db().lock_reader(n)->handle();
            sqlite3_db_release_memory(handle);
            int current = 0, high = 0;
            sqlite3_db_status(handle, SQLITE_DBSTATUS_CACHE_MISS, &current, &high, 1);
        }
        auto spread = read_rank_spread(db(), std::nullopt, std::nullopt, std::nullopt);
        EXPECT_TRUE(spread) << db_error_text(spread.error());
        int pages = 0;
        for (int n = 1; n <= 3; ++n) {
            int current = 0, high = 0;
            sqlite3_db_status(db().lock_reader(n)->handle(), SQLITE_DBSTATUS_CACHE_MISS, &current,
                              &high, 0);
            pages += current;
        }
        return {pages, spread.value_or(std::vector<SpreadRow>{})};
    }
};

TEST_F(RankSpreadTest, CountsEachTrackedRowInOneBandOfTheNewestCheck) {
    const auto app = add_app("Mine");
    const auto product = add_product("Mine", app, "app", 2);
    checked(track(product, "one", "us"), app, 1);
    checked(track(product, "seven", "us"), app, 7);
    checked(track(product, "forty five", "us"), app, 45);
    // Ranked 3 yesterday, not in today's newest check.
    const auto dropped = track(product, "dropped", "us");
    check(dropped, today - 1);
    rank(dropped, app, today - 1, 3);
    checked(dropped, std::nullopt, 0);
    // One keyword in two countries: out in us, never checked in gb.
    checked(track(product, "both", "us"), std::nullopt, 0);
    track(product, "both", "gb");

    auto rows = read_rank_spread(db(), std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(rows) << db_error_text(rows.error());
    EXPECT_EQ(*rows, (std::vector<SpreadRow>{{product, 5, 2, 1, 1, 1, 2, 1}}));
    EXPECT_EQ(read_rank_spread(db(), product, core::CountryCode("gb"), std::nullopt).value(),
              (std::vector<SpreadRow>{{product, 1, 1, 0, 0, 0, 0, 1}}));
    EXPECT_TRUE(read_rank_spread(db(), product, std::nullopt, Platform::mac).value().empty());
}

TEST_F(RankSpreadTest, WhichProductsAreListed) {
    const auto play = add_app("Play", "play");
    const auto play_only = add_product("Play only", std::nullopt, "app", 1, play);
    const auto empty = add_product("Empty", std::nullopt, "app", 0);
    const auto idea = add_product("Idea", std::nullopt, "idea", 3);
    checked(track(play_only, "ranked elsewhere", "us"), std::nullopt, 0);
    checked(track(idea, "idea keyword", "us"), std::nullopt, 0);

    auto all = read_rank_spread(db(), std::nullopt, std::nullopt, std::nullopt).value();
    EXPECT_EQ(all, (std::vector<SpreadRow>{{empty, 0, 0, 0, 0, 0, 0, 0},
                                           {play_only, 1, 1, 0, 0, 0, 1, 0}}));
    EXPECT_EQ(read_rank_spread(db(), std::nullopt, core::CountryCode("us"), std::nullopt).value(),
              (std::vector<SpreadRow>{{play_only, 1, 1, 0, 0, 0, 1, 0}}));
    EXPECT_TRUE(read_rank_spread(db(), std::nullopt, core::CountryCode("gb"), std::nullopt)
                    .value()
                    .empty());
    EXPECT_TRUE(read_rank_spread(db(), idea, std::nullopt, std::nullopt).value().empty());
    EXPECT_TRUE(read_rank_spread(db(), 999, std::nullopt, std::nullopt).value().empty());
}

// The spread the kept trend rows give is the one of the check and rank rows, however the rows
// lie: a newest check without the app, ranks on days without a check, ranks newer than the kept
// days' checks, a newest check long ago or after today (a clock set back), ranks that are not
// integers, a rank of 0, searches checked but never answered, answers whose top list the kept
// rows leave out, a latest answer stored under the day before a check stored earlier (a move
// west) or under a day without a check, and a product without an App Store app; by country and
// by device too.
TEST_F(RankSpreadTest, TheKeptTrendRowsGiveTheSpreadOfTheCheckRows) {
    const auto app = add_app("Mine");
    const auto other = add_app("Other");
    const auto mine = add_product("Mine", app, "app", 1);
    const auto second = add_product("Second", other, "app", 2);
    const auto play = add_product("Play", std::nullopt, "app", 3, add_app("Play", "play"));
    add_product("Empty", std::nullopt, "app", 4);
    struct Case {
        const char* text;
        const char* country;
        Platform platform;
        // (day offset, the app's rank there or 0 for none, a check that day)
        std::vector<std::tuple<int, int, bool>> days;
        bool answered;
        const char* top = "[]";                        // the latest answer's top list
        std::optional<int> answer_day = std::nullopt;  // the day the answer was stored under
    };
    const std::vector<Case> cases{
        {"every day", "us", Platform::iphone, {{-3, 4, true}, {-2, 5, true}, {0, 1, true}}, true},
        {"deep", "us", Platform::iphone, {{-1, 12, true}, {0, 45, true}}, true},
        {"dropped", "us", Platform::iphone, {{-1, 3, true}, {0, 0, true}}, true},
        {"rank after the check", "us", Platform::iphone, {{-1, 0, true}, {0, 6, false}}, true},
        {"rank between checks",
         "gb",
         Platform::iphone,
         {{-9, 2, true}, {-5, 7, false}, {-2, 0, true}},
         true},
        {"ranks long after the checks",
         "gb",
         Platform::iphone,
         {{-70, 3, true}, {-5, 9, false}},
         true},
        {"a check long ago", "gb", Platform::ipad, {{-100, 2, true}}, true},
        {"days ahead", "us", Platform::ipad, {{0, 5, true}, {2, 0, true}}, true},
        {"checked, never answered", "us", Platform::iphone, {{0, 8, true}}, false},
        {"never checked", "de", Platform::iphone, {}, false},
        {"answered, no check", "de", Platform::iphone, {}, true},
        {"a rank of 0", "de", Platform::mac, {{0, -1, true}}, true},
        {"answered, an odd top list", "de", Platform::mac, {{0, 0, true}}, true, "[[1,2]]"},
        {"answered, a top list that is not JSON", "fr", Platform::iphone, {}, true, "{"},
        {"after a move west",
         "us",
         Platform::iphone,
         {{-1, 1, true}, {0, 5, true}},
         true,
         "[]",
         -1},
        {"stored under a day without a check",
         "gb",
         Platform::iphone,
         {{-1, 3, true}, {0, 4, false}},
         true,
         "[]",
         0},
    };
    std::int64_t odd_query = 0;
    for (const auto& c : cases) {
        const auto query =
            ensure_query(db(), c.text, core::CountryCode::from(c.country).value(), c.platform)
                .value();
        for (std::int64_t product : {mine, second, play})
            exec("INSERT INTO tracked (product_id,query_id,added_at) VALUES (?1,?2,0)", product,
                 query);
        for (const auto& [offset, place, checked] : c.days) {
            if (checked)
                check(query, today + offset);
            if (place > 0)
                rank(query, app, today + offset, place);
            if (place < 0)
                rank(query, app, today + offset, 0);
            // The other app ranks one place lower wherever this one ranks.
            if (place > 0)
                rank(query, other, today + offset, place + 1);
        }
        if (c.answered)
            latest(
                query, noon, 100, c.top, std::nullopt, std::nullopt, std::nullopt,
                c.answer_day ? std::optional<std::int64_t>(today + *c.answer_day) : std::nullopt);
        if (std::string_view(c.text) == "deep")
            odd_query = query;
    }
    exec("UPDATE ranks SET rank='many' WHERE query_id=?1 AND app_id=?2 AND day=?3", odd_query,
         other, today);

    const std::vector<std::tuple<std::optional<std::int64_t>, std::optional<std::string>,
                                 std::optional<std::string>>>
        filters{{std::nullopt, std::nullopt, std::nullopt}, {mine, std::nullopt, std::nullopt},
                {std::nullopt, "gb", std::nullopt},         {second, "us", std::nullopt},
                {std::nullopt, std::nullopt, "ipad"},       {play, "de", "mac"},
                {std::nullopt, "fr", std::nullopt}};
    for (const auto& [product, country, device] : filters) {
        const auto kept = read_rank_spread(
            db(), product, country ? core::CountryCode::from(*country) : std::nullopt,
            device ? std::optional<Platform>(core::parse_platform(*device).value()) : std::nullopt);
        ASSERT_TRUE(kept) << db_error_text(kept.error());
        EXPECT_EQ(*kept, spread_of_rows(product, country, device))
            << product.value_or(0) << " " << country.value_or("-") << " " << device.value_or("-");
    }
    const auto all = read_rank_spread(db(), mine, std::nullopt, std::nullopt).value();
    // After the move west the app is first in the latest answer, though fifth at the check
    // stored before it under a later day; stored under a day without a check, the answer has
    // no rank of it.
    EXPECT_EQ(all, (std::vector<SpreadRow>{{mine, 16, 4, 2, 4, 1, 7, 1}}));
}

// The spread reads the kept trend rows: the pages it loads do not grow with the checks behind
// them, where each search's newest check and rank rows lie on pages of their own.
TEST_F(RankSpreadTest, ReadsNoMorePagesAfterAYearThanAfterAMonth) {
    const auto app = add_app("Mine");
    const auto product = add_product("Mine", app, "app", 1);
    for (int i = 0; i < 60; ++i) {
        const auto query = track(product, fmt::format("search {}", i), "us");
        for (int d = -29; d <= 0; ++d) {
            check(query, today + d);
            if ((i + d) % 4)
                rank(query, app, today + d, 1 + (i - d) % 30);
        }
        latest(query, noon, 100);
    }
    ASSERT_TRUE(rebuild_derived(*db().lock_writer()));
    const auto [month_pages, month] = pages_for_spread();
    ASSERT_EQ(month.size(), 1u);
    EXPECT_EQ(month[0].keywords, 60);

    // Then the eleven months before it, written with the derived triggers off and the derived
    // tables rebuilt once after.
    for (std::string_view name : derived_objects())
        exec(fmt::format("DROP TRIGGER IF EXISTS \"{}\"", name));
    exec(
        fmt::format("WITH RECURSIVE d(x) AS (SELECT -365 UNION ALL SELECT x+1 FROM d WHERE "
                    "x<-30) INSERT INTO checks (query_id,day,total,formula,top) SELECT q.id,"
                    "{0}+d.x,100,1,zeroblob(300) FROM queries q, d",
                    today));
    exec(
        fmt::format("WITH RECURSIVE d(x) AS (SELECT -365 UNION ALL SELECT x+1 FROM d WHERE "
                    "x<-30) INSERT INTO ranks SELECT q.id,{1},{0}+d.x,1+(q.id-d.x)%50 FROM "
                    "queries q, d",
                    today, app));
    auto rebuilt = rebuild_derived(*db().lock_writer());
    ASSERT_TRUE(rebuilt) << db_error_text(rebuilt.error());
    const auto [year_pages, year] = pages_for_spread();
    EXPECT_EQ(year, month);
    EXPECT_EQ(year, spread_of_rows(std::nullopt, std::nullopt, std::nullopt));
    EXPECT_LE(year_pages, month_pages + 2) << "a month: " << month_pages;
}

}  // namespace
}  // namespace velmora::db
