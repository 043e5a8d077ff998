#pragma once

#include <optional>
#include <string_view>

#include "velmora/engine/host/settings.hpp"

namespace velmora::engine {

// A time of day read with the pattern "%H:%M": hour 0-23 and minute 0-59 of one or two digits
// each, a colon between and nothing after; none otherwise (12-hour forms included).
struct ClockTime {
    int hour = 0;
    int minute = 0;
    friend bool operator==(const ClockTime&, const ClockTime&) = default;
};
std::optional<ClockTime> read_clock_time(std::string_view text);

// `checkAt` as the tick and the status use it: unreadable counts as 06:00.
ClockTime check_time(const Settings& settings);

// Brings a record within its limits, silently: day counts within 1..30, `checkAt` re-printed
// as "HH:MM" (unreadable → "06:00"), an unknown country → "us", a port under 1024 → 4790, the
// Google Play route lowered to what its consent and proxy allow, `alerts.when` other than
// now/day/week → "now", exactly the nine built-in rules, an empty `backupFolder` unset, and no
// password left in `playProxy` (the rest of the address stays as written).
void normalize_settings(Settings& settings);

// The route `playRanks` may take given the consent and proxy of the record.
std::string_view normalized_play_ranks(const Settings& settings);

}  // namespace velmora::engine
