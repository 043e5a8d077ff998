#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace velmora::engine {

// One periodic step of the online-service sync: the settings key holding the Unix time of its
// last run and how often it runs.
struct ServiceStep {
    std::string_view key;
    std::int64_t interval = 0;
};

// A failed step is due again this long after it ended, whatever its interval.
inline constexpr std::int64_t kStepRetry = 900;
// Between passes, unless woken.
inline constexpr std::int64_t kSyncPause = 60;

// The steps of a pass in order: configuration daily, popularity hourly while some country's week
// is unknown and else every six hours, tickets every 30 minutes.
std::array<ServiceStep, 3> service_steps(bool some_week_unknown);

// Whether a step last run at `last` is due at `now`. A time in the future (the clock was turned
// back) is due at once, so a step is never held back longer than its interval.
bool step_is_due(std::int64_t now, std::int64_t last, std::int64_t interval);

// What to store after a step that ended at `end`: `end` after a success, end + 900 − interval
// after a failure.
std::int64_t step_time_after(std::int64_t end, bool ok, std::int64_t interval);

}  // namespace velmora::engine
