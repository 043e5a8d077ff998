/*
 * Converts between instants and local time in the zone of the process, and finds the next
 * occurrence of a time of day. offset_at_secs gives the offset in force at an instant;
 * instants_of_local inverts that by testing candidate offsets, and next_time_of_day uses it day by
 * day.
 */
#include "velmora/core/time/schedule.hpp"

#include <algorithm>
#include <ctime>
#include <optional>

namespace velmora::core {
namespace {

constexpr std::int64_t day_secs = 86'400;
// Far more days than any schedule needs to find its next occurrence.
constexpr int max_days = 1'000;

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    // C++ division rounds towards zero, so a negative inexact quotient needs one less: -1 over
    // 86,400 gives -1, the day before the epoch.
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

std::int32_t offset_at_secs(std::int64_t secs) {
    const auto t = static_cast<std::time_t>(secs);
    std::tm local{};
    if (::localtime_r(&t, &local) == nullptr) {
        return 0;
    }
    return static_cast<std::int32_t>(local.tm_gmtoff);
}

}  // namespace

std::optional<LocalInstants> instants_of_local(std::int64_t local) {
    // The offsets that could be in force: those around the moment, and those at the candidates.
    std::int32_t offsets[6];
    int count = 0;
    // `local` is read as if it were UTC. Zone offsets are shorter than a day, so the real instant
    // lies between the outer probes.
    for (const std::int64_t probe : {local - day_secs, local, local + day_secs}) {
        offsets[count++] = offset_at_secs(probe);
    }
    for (int i = 0; i < 3; ++i) {
        offsets[count++] = offset_at_secs(local - offsets[i]);
    }
    std::optional<LocalInstants> found;
    for (int i = 0; i < count; ++i) {
        const std::int64_t instant = local - offsets[i];
        // A candidate counts only if its offset is in force at that very instant. When clocks go
        // back from +2h to +1h at 03:00, 02:30 passes with both, +2h giving the earliest and +1h
        // the latest. When clocks skip over a local time, none passes and the result is empty.
        if (offset_at_secs(instant) != offsets[i]) {
            continue;
        }
        if (!found) {
            found = LocalInstants{instant, instant};
        } else {
            found->earliest = std::min(found->earliest, instant);
            found->latest = std::max(found->latest, instant);
        }
    }
    return found;
}

std::int32_t utc_offset_at(Instant instant) {
    return offset_at_secs(
        std::chrono::floor<std::chrono::seconds>(instant).time_since_epoch().count());
}

LocalDateTime local_date_time(Instant instant) {
    return LocalDateTime{instant, utc_offset_at(instant)};
}

LocalDateTime next_time_of_day(const LocalDateTime& after, TimeOfDay at) {
    using std::chrono::nanoseconds;
    using std::chrono::seconds;
    const std::int64_t after_secs =
        std::chrono::floor<seconds>(after.instant).time_since_epoch().count();
    // The offset is added first so that days are counted from local midnight, not from UTC
    // midnight.
    std::int64_t day = floor_div(after_secs + after.offset, day_secs);
    const auto time_secs = static_cast<std::int64_t>(at.seconds % day_secs);
    for (int i = 0; i < max_days; ++i, ++day) {
        const std::int64_t local = day * day_secs + time_secs;
        std::optional<LocalInstants> found = instants_of_local(local);
        if (!found) {
            // A time skipped by clocks going forward is tried one hour later: 02:30 becomes 03:30.
            found = instants_of_local(local + 3'600);
        }
        if (!found) {
            continue;
        }
        const Instant candidate = Instant{seconds{found->latest}} + nanoseconds{at.nanos};
        // Strictly later, so a start exactly at the wanted time moves on to the next day. With
        // `latest`, a time that occurs twice is taken at its second occurrence.
        if (candidate > after.instant) {
            return LocalDateTime{candidate, offset_at_secs(found->latest)};
        }
    }
    // Not reached for any real time zone; keep the answer later than `after`.
    return local_date_time(after.instant + std::chrono::hours{24});
}

}  // namespace velmora::core
