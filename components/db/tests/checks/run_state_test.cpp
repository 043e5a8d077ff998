/*
 * Follows one run from no run at all to its last job and checks at each step that newest_run_open
 * agrees with run_status.
 */
#include "velmora/db/checks/run_state.hpp"

#include <gtest/gtest.h>

#include "velmora/core/time/clock.hpp"
#include "velmora/db/foundation/open.hpp"
#include "velmora/db/foundation/queue.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::db {
namespace {

TEST(RunStateTest, TheNewestRunIsOpenUntilItsLastJobIsDone) {
    testing::TempDir dir;
    core::ManualClock clock;
    auto db = open_db((dir / "velmora.db").string(), OpenOptions{&clock}).value();
    EXPECT_EQ(newest_run_open(*db), false);  // no run yet

    // Two jobs, so that there is a moment when one is done and the run must still be open.
    const NewJob first{"page", "page:1:us", core::JobSource::apple_page, nlohmann::json::object(),
                       1,      {}};
    const NewJob second{"page", "page:2:us", core::JobSource::apple_page, nlohmann::json::object(),
                        1,      {}};
    ASSERT_TRUE(enqueue_jobs(*db, {first, second}, RunChoice::manual));
    EXPECT_EQ(newest_run_open(*db), true);
    // The first pass completes a job as successful and the run stays open; the second completes
    // the other as failed and the run closes.
    for (const bool last : {false, true}) {
        auto job = claim_job(*db, core::JobSource::apple_page).value().value();
        ASSERT_TRUE(complete_job(*db, job.id, !last));  // a failed job ends a run as well
        EXPECT_EQ(newest_run_open(*db), !last);
        EXPECT_EQ(newest_run_open(*db), run_status(*db).value().running);
    }
    // Jobs queued outside a run leave the finished run finished.
    ASSERT_TRUE(enqueue_jobs(*db, {first}, RunChoice::none));
    EXPECT_EQ(newest_run_open(*db), false);
}

}  // namespace
}  // namespace velmora::db
