/*
 * Decides what becomes of a job once it has run: done, put back for later, or given up.
 * settle_decision only computes an action from its arguments; storing it and marking the source
 * are left to the caller. The helpers supply the retry times and the texts.
 */
#include "velmora/engine/checks/settle.hpp"

#include <algorithm>
#include <array>
#include <limits>

namespace velmora::engine {

// Relies on an error holding either a store error or a database error; the second is read without
// a test.
std::string job_error_text(const JobError& error) {
    if (const auto* s = error.store_error())
        return stores::display_store_error(*s);
    return db::db_error_text(*error.db_error());
}

// Stops at the ends of the range instead of wrapping. Overflow can only happen in the direction of
// secs, so its sign picks the limit.
std::int64_t add_secs(std::int64_t t, std::int64_t secs) {
    std::int64_t out = 0;
    if (__builtin_add_overflow(t, secs, &out)) {
        return secs > 0 ? std::numeric_limits<std::int64_t>::max()
                        : std::numeric_limits<std::int64_t>::min();
    }
    return out;
}

// Attempts 1, 2 and 3 wait 30, 120 and 600 seconds, and from 4 on it is 3600. Zero counts as the
// first attempt.
std::int64_t backoff_secs(std::int64_t attempts) {
    static constexpr std::array<std::int64_t, 4> steps = {30, 120, 600, 3600};
    return steps[static_cast<std::size_t>(std::clamp<std::int64_t>(attempts - 1, 0, 3))];
}

std::string give_up_reason(const JobError& error) {
    const auto* s = error.store_error();
    if (s == nullptr)
        return "It could not be saved.";
    using K = stores::StoreErrorKind;
    switch (s->kind()) {
        case K::unreadable:
            return "The store changed something. We are on it.";
        case K::not_found:
            return "It is not in this store.";
        case K::not_allowed:
            return "This page is closed to automated visits.";
        case K::proxy_down:
            return "Your proxy did not answer, so Play ranks are waiting.";
        case K::slowed:
            return "The store slowed us down.";
        case K::offline:
            return "There was no connection.";
        case K::timeout:
        case K::http:
            break;
    }
    return "The store did not answer.";
}

SettleAction settle_decision(const JobResult& result, std::int64_t attempts, std::string_view kind,
                             std::int64_t now) {
    SettleAction action;
    if (result)
        return action;
    const JobError& error = result.error();
    if (const auto* s = error.store_error()) {
        using K = stores::StoreErrorKind;
        // Not found is a final answer for other kinds, so they finish without a warning. For a
        // search it falls through to the retries.
        if (s->kind() == K::not_found && kind != "search") {
            action.quiet_finish = true;
            return action;
        }
        // Offline and slowed return before attempts is looked at, so neither can lead to giving
        // up.
        if (s->kind() == K::offline) {
            action.kind = SettleAction::Kind::offline;
            action.next_at = add_secs(now, 20);
            return action;
        }
        if (s->kind() == K::slowed) {
            action.kind = SettleAction::Kind::slowed;
            // No delay on the job itself: the wait is kept per source in the slowed map.
            action.next_at = now;
            return action;
        }
        action.counts_broken = s->kind() == K::unreadable;
    }
    action.warn = true;
    // A second attempt still under the limit is retried at now + 120.
    if (attempts < kMaxAttempts) {
        action.kind = SettleAction::Kind::retry;
        action.next_at = add_secs(now, backoff_secs(attempts));
        return action;
    }
    action.kind = SettleAction::Kind::give_up;
    action.reason = give_up_reason(error);
    return action;
}

}  // namespace velmora::engine
