#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace velmora::core {

using Instant = std::chrono::sys_time<std::chrono::nanoseconds>;

// An instant together with the UTC offset of the computer's time zone in force at it.
struct LocalDateTime {
    Instant instant;
    std::int32_t offset = 0;  // seconds east of UTC

    bool operator==(const LocalDateTime&) const = default;
};

// A time of day on the local clock: seconds since local midnight (0 to 86,399) and nanoseconds.
struct TimeOfDay {
    std::uint32_t seconds = 0;
    std::uint32_t nanos = 0;
};

// The UTC offset (seconds east) of the computer's time zone at an instant.
std::int32_t utc_offset_at(Instant instant);

// The instants (whole seconds) at which the local clock shows `local` (seconds since the epoch as
// if the local clock were UTC): the earliest and the latest, the same one unless the clocks go
// back over it; none when they jump over it.
struct LocalInstants {
    std::int64_t earliest = 0;
    std::int64_t latest = 0;
};
std::optional<LocalInstants> instants_of_local(std::int64_t local);

// The instant with the offset in force at it.
LocalDateTime local_date_time(Instant instant);

// The first instant strictly after `after` at which the local clock shows `at`. A time the clocks
// jump over is taken one hour later that day (a day on which that does not exist either is
// skipped); a time that occurs twice is taken the second time.
LocalDateTime next_time_of_day(const LocalDateTime& after, TimeOfDay at);

}  // namespace velmora::core
