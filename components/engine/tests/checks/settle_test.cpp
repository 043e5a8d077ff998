/*
 * Checks settle_decision, which turns the result of a job, its attempt count, its kind and the
 * time into what happens to the job next. The table covers success, each sort of store error and a
 * storage error, with the attempts around the limit of five. The second test checks that the time
 * sums stop at the ends of the 64-bit range.
 */
#include "velmora/engine/checks/settle.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace velmora::engine {
namespace {

using K = SettleAction::Kind;
using stores::StoreError;

constexpr std::int64_t now = 1'700'000'000;

// Wraps a store error as the failed result of a job.
JobResult fail(StoreError e) {
    return std::unexpected(JobError::store(std::move(e)));
}
// The same for a database error. Its message is not what the user gets to read: the reason in the
// table is a fixed sentence.
JobResult fail_db() {
    db::DbError e;
    e.message = "disk I/O error";
    return std::unexpected(JobError::storage(e));
}

TEST(SettleDecision, Table) {
    struct Case {
        const char* name;
        JobResult result;
        std::int64_t attempts;
        std::string kind;
        K want;
        // Compared only for retry, offline and slowed. In the other rows the 0 just fills the
        // place.
        std::int64_t next_at;
        std::string reason;
        // warn is set in every row that retries or gives up, broken just for unreadable answers,
        // whatever the attempt.
        bool warn, broken;
    };
    // Attempts 1 to 4 wait 30, 120, 600 and 3600 seconds, and from the fifth on the job gives up.
    // Offline and slowed stay outside this count, even at attempt 5. A slowed job is due at once,
    // although the store asked for 120 seconds, because the wait is kept for the source as a
    // whole. A missing page is an answer and ends the job, while a missing search is tried again.
    const std::vector<Case> cases = {
        {"success", {}, 5, "search", K::done, 0, "", false, false},
        {"not found page", fail(StoreError::not_found()), 1, "page", K::done, 0, "", false, false},
        {"not found search backs off", fail(StoreError::not_found()), 1, "search", K::retry,
         now + 30, "", true, false},
        {"not found search gives up", fail(StoreError::not_found()), 5, "search", K::give_up, 0,
         "It is not in this store.", true, false},
        {"offline never spends", fail(StoreError::offline()), 5, "search", K::offline, now + 20, "",
         false, false},
        {"slowed due now", fail(StoreError::slowed(std::chrono::seconds(120))), 5, "chart",
         K::slowed, now, "", false, false},
        {"timeout 1", fail(StoreError::timeout()), 1, "search", K::retry, now + 30, "", true,
         false},
        {"timeout 2", fail(StoreError::timeout()), 2, "search", K::retry, now + 120, "", true,
         false},
        {"timeout 3", fail(StoreError::timeout()), 3, "search", K::retry, now + 600, "", true,
         false},
        {"timeout 4", fail(StoreError::timeout()), 4, "search", K::retry, now + 3600, "", true,
         false},
        {"timeout 5", fail(StoreError::timeout()), 5, "search", K::give_up, 0,
         "The store did not answer.", true, false},
        {"http 5", fail(StoreError::http(503)), 5, "search", K::give_up, 0,
         "The store did not answer.", true, false},
        {"unreadable counts broken", fail(StoreError::unreadable("x")), 1, "page", K::retry,
         now + 30, "", true, true},
        {"unreadable gives up", fail(StoreError::unreadable("x")), 5, "search", K::give_up, 0,
         "The store changed something. We are on it.", true, true},
        {"not allowed", fail(StoreError::not_allowed()), 5, "search", K::give_up, 0,
         "This page is closed to automated visits.", true, false},
        {"proxy down", fail(StoreError::proxy_down()), 5, "search", K::give_up, 0,
         "Your proxy did not answer, so Play ranks are waiting.", true, false},
        {"storage", fail_db(), 5, "search", K::give_up, 0, "It could not be saved.", true, false},
        {"storage retry", fail_db(), 2, "lookup", K::retry, now + 120, "", true, false},
        {"attempts beyond five", fail(StoreError::timeout()), 9, "page", K::give_up, 0,
         "The store did not answer.", true, false},
        {"attempts of zero back off 30", fail(StoreError::timeout()), 0, "page", K::retry, now + 30,
         "", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto a = settle_decision(c.result, c.attempts, c.kind, now);
        EXPECT_EQ(a.kind, c.want);
        if (c.want == K::retry || c.want == K::offline || c.want == K::slowed) {
            EXPECT_EQ(a.next_at, c.next_at);
        }
        EXPECT_EQ(a.reason, c.reason);
        EXPECT_EQ(a.warn, c.warn);
        EXPECT_EQ(a.counts_broken, c.broken);
    }
}

TEST(SettleDecision, TimeArithmeticSaturates) {
    // Overflow of a signed integer is undefined in C++, so the sum must be limited before it is
    // made. Near the top, max - 10 plus 3600 gives max.
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(add_secs(max - 10, 3600), max);
    EXPECT_EQ(add_secs(std::numeric_limits<std::int64_t>::min() + 1, -5),
              std::numeric_limits<std::int64_t>::min());
    const auto a = settle_decision(fail(StoreError::timeout()), 4, "search", max - 1);
    EXPECT_EQ(a.next_at, max);
}

}  // namespace
}  // namespace velmora::engine
