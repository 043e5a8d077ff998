#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/engine/checks/job_error.hpp"

namespace velmora::engine {

// What the worker does with a job after it ran.
struct SettleAction {
    enum class Kind {
        done,     // finished as done (a store NotFound of a non-search job included)
        offline,  // put back 20 s ahead with its attempt given back; the connection is down
        slowed,   // put back due now with its attempt given back; the source is slowed
        retry,    // put back at `next_at` with the attempt counting (back-off)
        give_up,  // finished as failed; a search also leaves `reason` for the user
    };
    Kind kind = Kind::done;
    std::int64_t next_at = 0;
    // For give_up: the failure text a given-up search leaves (every give-up has one).
    std::string reason;
    // The failure is logged as a warning (retry and give_up).
    bool warn = false;
    // The failure counts toward the source being marked broken (a store Unreadable).
    bool counts_broken = false;
    // For a store NotFound finished as done: a failure to finish is not logged.
    bool quiet_finish = false;

    bool operator==(const SettleAction&) const = default;
};

// The back-off after the n-th failed attempt (1-based): 30, 120, 600, then 3,600 s.
std::int64_t backoff_secs(std::int64_t attempts);

// The most attempts a job gets; the fifth failure gives it up.
inline constexpr std::int64_t kMaxAttempts = 5;

// The reason text a given-up search leaves for this failure.
std::string give_up_reason(const JobError& error);

// How to settle a job of `kind` after its `attempts`-th attempt (counting the one just made)
// ended with `result`, at `now`. Pure.
SettleAction settle_decision(const JobResult& result, std::int64_t attempts, std::string_view kind,
                             std::int64_t now);

// Saturating addition of seconds to a Unix time: never wraps.
std::int64_t add_secs(std::int64_t t, std::int64_t secs);

}  // namespace velmora::engine
