/*
 * Tests the writes around checks against a real database: giving up a search, claiming a job whose
 * row cannot be read, saving the slowed text and listing unsent alerts. The fixture supplies the
 * database and a clock the tests can set; SetUp adds the keyword and query that the search job
 * refers to. Rows are damaged or inspected with plain SQL where the functions under test would not
 * produce or show that state.
 */
#include "velmora/db/checks/check_writes.hpp"

#include <gtest/gtest.h>

#include "pinned_db_fixture.hpp"
#include "velmora/db/foundation/queue.hpp"

namespace velmora::db {
namespace {

class CheckWritesTest : public testing_support::PinnedDbTest {
  protected:
    void SetUp() override {
        PinnedDbTest::SetUp();
        // The query needs its keyword, and the failure recorded in the first test is looked up by
        // this query's id 1.
        exec(
            "INSERT INTO keywords (id,text,norm) VALUES (1,'a','a');"
            "INSERT INTO queries (id,keyword_id,country,platform) VALUES (1,1,'us','iphone')");
    }
};

TEST_F(CheckWritesTest, GivingUpASearchLeavesItsReasonAndCountsItFailed) {
    NewJob job{"search", "search:1", core::JobSource::apple_search, nlohmann::json::object(), 1, 1};
    ASSERT_TRUE(enqueue_jobs(*db, {job}, RunChoice::manual));
    auto claimed = claim_job(*db, core::JobSource::apple_search).value().value();
    ASSERT_TRUE(give_up_search_job(*db, claimed.id, 1, "The store did not answer."));
    EXPECT_EQ(value<std::string>("SELECT reason FROM failures WHERE query_id=1"),
              "The store did not answer.");
    // Giving up also takes the job out of the queue, which is why the run below is no longer
    // running.
    EXPECT_EQ(value<std::int64_t>("SELECT count(*) FROM jobs"), 0);
    auto status = run_status(*db).value();
    EXPECT_EQ(status.failed, 1);
    EXPECT_FALSE(status.running);
    // A second give-up replaces the reason; a vanished job changes nothing else.
    clock.set_now_secs(1'700'000'100);
    // The job was removed by the first call, yet this one succeeds and still updates the failure.
    ASSERT_TRUE(give_up_search_job(*db, claimed.id, 1, "It could not be saved."));
    // Joining reason and time in one value shows that both were replaced, the time with the clock
    // set above.
    EXPECT_EQ(value<std::string>("SELECT reason||at FROM failures"),
              "It could not be saved.1700000100");
    // Still 1: the job was gone, so it is not counted as failed a second time.
    EXPECT_EQ(run_status(*db).value().failed, 1);
    // A query that does not exist fails and leaves the job alone.
    ASSERT_TRUE(enqueue_jobs(*db, {job}, RunChoice::none));
    auto again = claim_job(*db, core::JobSource::apple_search).value().value();
    // The job id is valid and the query id 99 is not, so the call must fail without removing the
    // job, as the count below confirms.
    EXPECT_FALSE(give_up_search_job(*db, again.id, 99, "x"));
    EXPECT_EQ(value<std::int64_t>("SELECT count(*) FROM jobs"), 1);
}

TEST_F(CheckWritesTest, AClaimedRowThatDoesNotReadIsFinishedAndTheSourceGoesOn) {
    NewJob bad{"page", "page:1:us", core::JobSource::apple_page, nlohmann::json::object(),
               1,      std::nullopt};
    NewJob good{"page", "page:2:us", core::JobSource::apple_page, nlohmann::json::object(),
                2,      std::nullopt};
    ASSERT_TRUE(enqueue_jobs(*db, {bad, good}, RunChoice::manual));
    // Written straight into the table, because enqueue_jobs takes a JSON value and could not store
    // broken text.
    exec("UPDATE jobs SET payload='{not json' WHERE key='page:1:us'");
    auto first = claim_job(*db, core::JobSource::apple_page);
    ASSERT_FALSE(first);
    EXPECT_TRUE(first.error().is(DbErrorKind::json));
    EXPECT_NE(first.error().message.find("page"), std::string::npos);
    // The unreadable row is gone after the failed claim. If it stayed, it could be claimed again
    // and hold up the jobs behind it.
    EXPECT_EQ(value<std::int64_t>("SELECT count(*) FROM jobs WHERE key='page:1:us'"), 0);
    auto next = claim_job(*db, core::JobSource::apple_page).value();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->kind, "page");
    // The claimed job keeps its row until it is finished, so the one left is the good one.
    EXPECT_EQ(value<std::int64_t>("SELECT count(*) FROM jobs"), 1);
}

TEST_F(CheckWritesTest, SlowedTextIsUpserted) {
    ASSERT_TRUE(save_slowed_text(*db, R"({"play":[5000,2]})"));
    ASSERT_TRUE(save_slowed_text(*db, "{}"));
    EXPECT_EQ(value<std::string>("SELECT value FROM settings WHERE key='slowed'"), "{}");
}

TEST_F(CheckWritesTest, UnsentRowsThatDoNotReadAreMarkedUnreadable) {
    // Row a is sound; b has an event that is not JSON, c a channel that is not a string, d an
    // event that is an array. Row e is sound as well but already sent, so it must not be listed.
    exec(
        "INSERT INTO alert_events (key,at,rule,event,channels) VALUES "
        "('a',1,'top','{\"type\":\"moved\"}','[\"computer\"]'),"
        "('b',2,'top','not json','[\"computer\"]'),"
        "('c',3,'top','{\"type\":\"moved\"}','[1]'),"
        "('d',4,'top','[1]','[]'),"
        "('e',5,'top','{}','[\"email\"]');"
        "UPDATE alert_events SET sent_at=9 WHERE key='e'");
    auto rows = unsent_alert_rows(*db, 500).value();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_TRUE(rows[0].event.has_value());
    EXPECT_EQ(rows[0].channels, std::vector<std::string>{"computer"});
    // The unreadable rows are returned without an event instead of being dropped or failing the
    // whole read.
    for (int i = 1; i < 4; ++i)
        EXPECT_FALSE(rows[i].event.has_value()) << i;
    // The limit counts unreadable rows too: 2 gives a and b.
    EXPECT_EQ(unsent_alert_rows(*db, 2).value().size(), 2u);
    EXPECT_TRUE(unsent_alert_rows(*db, 0).value().empty());
}

}  // namespace
}  // namespace velmora::db
