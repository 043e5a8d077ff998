/*
 * Checks on a real database file how thin_result_lists reduces old result lists to one row a week.
 * The tests write rows at chosen times through add, thin at the fixed time kNow and compare what
 * rows reads back. An empty list means the same list as the row before it, so what a row may hold
 * after thinning depends on which neighbours survive.
 */
#include "velmora/db/results/thin_result_lists.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "../results_fixture.hpp"

namespace velmora::db {
namespace {

constexpr std::int64_t kWeek = 604'800;
constexpr std::int64_t kNow = 400 * kWeek;  // a bucket boundary
// Ten weeks past the age limit, so that the offsets added below, at most two weeks and a second,
// still give rows old enough to thin.
constexpr std::int64_t kOld = kNow - kThinAfterSecs - 10 * kWeek;

class ThinResultListsTest : public ::testing::Test {
  protected:
    void add(std::int64_t query, std::int64_t at, std::string_view apps) {
        rdb.exec(
            fmt::format("INSERT INTO result_lists VALUES ({},{},'device',0,CAST('{}' AS BLOB))",
                        query, at, apps));
    }
    std::vector<std::tuple<std::int64_t, std::string>> rows(std::int64_t query) {
        return rdb.all<std::int64_t, std::string>(
            "SELECT at, CAST(apps AS TEXT) FROM result_lists WHERE query_id=?1 ORDER BY at", query);
    }
    testing::ResultsDb rdb;
};

TEST_F(ThinResultListsTest, OneRowPerOldWeekAndTheEmptyListConventionHolds) {
    const std::int64_t q = rdb.add_query("photo");
    // Three old rows in one bucket: only the newest stays, with its list written out.
    add(q, kOld + 1, "X");
    // Empty here means still X. When the row that held X goes, the survivor at kOld + 3 has to
    // carry X itself, or the list would be lost.
    add(q, kOld + 2, "");
    add(q, kOld + 3, "");
    // The next bucket: a different list, then the same list again (which becomes empty).
    add(q, kOld + kWeek + 1, "Y");
    add(q, kOld + 2 * kWeek + 1, "Y");
    // Young rows are never touched.
    add(q, kNow - 10, "");
    add(q, kNow - 5, "Z");
    ASSERT_TRUE(thin_result_lists(*rdb, kNow));
    using R = std::tuple<std::int64_t, std::string>;
    EXPECT_EQ(rows(q), (std::vector<R>{{kOld + 3, "X"},
                                       {kOld + kWeek + 1, "Y"},
                                       {kOld + 2 * kWeek + 1, ""},
                                       {kNow - 10, ""},
                                       {kNow - 5, "Z"}}));
}

TEST_F(ThinResultListsTest, TheExampleOfThreeRows) {
    const std::int64_t q = rdb.add_query("photo");
    // Rounded down to the start of a week, so A and B share a bucket whatever kThinAfterSecs is.
    const std::int64_t bucket = (kOld / kWeek) * kWeek;
    add(q, bucket + 1, "X");          // A
    add(q, bucket + 2, "");           // B: the same as A
    add(q, bucket + kWeek + 1, "Y");  // C
    ASSERT_TRUE(thin_result_lists(*rdb, kNow));
    using R = std::tuple<std::int64_t, std::string>;
    EXPECT_EQ(rows(q), (std::vector<R>{{bucket + 2, "X"}, {bucket + kWeek + 1, "Y"}}));
}

TEST_F(ThinResultListsTest, AFailureKeepsEverything) {
    const std::int64_t q = rdb.add_query("photo");
    add(q, kOld + 1, "X");
    add(q, kOld + 2, "X");
    // The trigger makes the first delete fail. The call must then return false and leave both
    // rows, though a normal run would keep one.
    rdb.exec(
        "CREATE TRIGGER no_delete BEFORE DELETE ON result_lists "
        "BEGIN SELECT RAISE(ABORT,'refused'); END");
    EXPECT_FALSE(thin_result_lists(*rdb, kNow));
    EXPECT_EQ(rows(q).size(), 2u);
}

}  // namespace
}  // namespace velmora::db
