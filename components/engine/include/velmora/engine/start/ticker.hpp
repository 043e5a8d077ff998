#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string_view>

#include "velmora/engine/host/engine.hpp"
#include "velmora/engine/runtime/task_set.hpp"

namespace velmora::engine {

// The pause between the end of one tick and the start of the next.
inline constexpr std::chrono::seconds kTickPause{20};

// One tick: the battery state, the planned daily check, the alert digest, the daily backup and
// maintenance; the daily check and the maintenance are started in `tasks` and not waited for.
// Failures are logged ("tick: {}"), never returned.
void tick(const std::shared_ptr<Engine>& engine, TaskSet& tasks);

// Ticks until the engine stops: a tick, then 20 s on the engine's clock after it ended.
void run_ticker(const std::shared_ptr<Engine>& engine, TaskSet& tasks);

// The latest local time `checkAt` not later than `now_secs`, as Unix seconds.
std::int64_t planned_check_due(const Settings& settings, std::int64_t now_secs);

// The due time of the digest for `when` ("day" or "week") at `now_secs`: 09:00 local of today
// (before 09:00: of yesterday), for "week" of the Monday on or before that day; 0 when that
// local time does not exist on that date.
std::int64_t digest_due(std::string_view when, std::int64_t now_secs);

// The earliest instant at which the local clock shows `local` (seconds since the epoch as if
// local time were UTC); none when the clocks jump over it.
std::optional<std::int64_t> local_to_instant(std::int64_t local);

}  // namespace velmora::engine
