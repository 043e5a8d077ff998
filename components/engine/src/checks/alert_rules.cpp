/*
 * Decides which alert, if any, follows from two readings of the same thing, and turns optional
 * rule settings into usable thresholds. The functions keep no state and touch no storage: limits
 * come in as plain numbers, and an empty optional result means there is nothing to report. For
 * places, crossing the top limit is tested before distance, so a jump over the border is reported
 * as entering or leaving and not as a move.
 */
#include "velmora/engine/checks/alert_rules.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmora::engine {

std::string_view rank_event_type(RankEvent event) {
    switch (event) {
        case RankEvent::entered_top:
            return "entered_top";
        case RankEvent::left_top:
            return "left_top";
        case RankEvent::moved:
            return "moved";
        case RankEvent::left_results:
            return "left_results";
    }
    return "moved";
}

std::optional<RankEvent> decide_rank_event(RankPlace before, RankPlace after, std::uint32_t top,
                                           std::uint32_t move) {
    using K = RankPlace::Kind;
    if (before.kind == K::not_in_results && after.kind == K::placed) {
        if (after.place <= top)
            return RankEvent::entered_top;
        return std::nullopt;
    }
    // With top 10, 11 to 7 enters the top and 7 to 11 leaves it; place 10 counts as inside. On one
    // side of the border only the distance matters: with move 3, 20 to 17 is reported and 20 to 18
    // is not. The test for unequal places is needed when move is 0, which app_store_threshold
    // gives for a missing value.
    if (before.kind == K::placed && after.kind == K::placed) {
        const std::uint64_t n = before.place;
        const std::uint64_t m = after.place;
        if (n > top && m <= top)
            return RankEvent::entered_top;
        if (n <= top && m > top)
            return RankEvent::left_top;
        // 64-bit sums of 32-bit values never wrap.
        if (n != m && (n >= m + move || m >= n + move))
            return RankEvent::moved;
        return std::nullopt;
    }
    // Dropping out of the results is reported as such even from inside the top, unlike in
    // decide_play_event.
    if (before.kind == K::placed && after.kind == K::not_in_results) {
        return RankEvent::left_results;
    }
    return std::nullopt;
}

std::optional<RankEvent> decide_play_event(std::optional<std::int64_t> before,
                                           std::optional<std::int64_t> after, std::int64_t top,
                                           std::int64_t move) {
    if (after && before) {
        if (*before > top && *after <= top)
            return RankEvent::entered_top;
        if (*before <= top && *after > top)
            return RankEvent::left_top;
        // Places are small positive numbers; compute the distance without overflow anyway.
        const long double distance = std::fabs(static_cast<long double>(*after) - *before);
        // Equal places are not ruled out separately, so move must be above 0 here;
        // play_move_threshold returns at least 2.
        if (distance >= static_cast<long double>(move))
            return RankEvent::moved;
        return std::nullopt;
    }
    if (after) {
        if (*after <= top)
            return RankEvent::entered_top;
        return std::nullopt;
    }
    if (before)
        return *before > top ? RankEvent::left_results : RankEvent::left_top;
    return std::nullopt;
}

std::uint32_t app_store_threshold(std::optional<double> value) {
    if (!value || std::isnan(*value))
        return 0;
    // Casting a double outside the target range is undefined, so it is clamped first. The cast
    // cuts the fraction: 10.9 becomes 10.
    const double v = std::clamp(*value, 0.0, 4294967295.0);
    return static_cast<std::uint32_t>(v);
}

std::int64_t play_top_threshold(std::optional<double> value) {
    if (!value || std::isnan(*value))
        return 0;
    // 2^63 is the first double past the range; clamp below it.
    constexpr double hi = 9223372036854774784.0;
    constexpr double lo = -9223372036854775808.0;
    return static_cast<std::int64_t>(std::clamp(*value, lo, hi));
}

std::int64_t play_move_threshold(std::optional<double> value) {
    if (!value)
        return 2;
    // NaN comes back as 0 and so ends as 2, as do 2.9 and negative values; 3.7 gives 3.
    const std::int64_t v = play_top_threshold(value);
    return v < 3 ? 2 : v;
}

bool rating_drop_due(double previous, double now, double value) {
    // Written as a negation so that a NaN limit is refused too.
    if (!(value > 0))
        return false;
    // In doubles 4.5 - 4.4 comes out just under 0.1; the small allowance lets a drop of exactly
    // the limit count.
    return previous - now >= value - 0.000000001;
}

double round_two(double value) {
    return std::round(value * 100.0) / 100.0;
}

std::optional<std::string_view> decide_suggest_event(std::optional<std::int64_t> before,
                                                     std::optional<std::int64_t> today) {
    if (!before && !today)
        return std::nullopt;
    if (!before)
        return "suggest_started";
    if (!today)
        return "suggest_gone";
    if (*today < *before)
        return "suggest_sooner";
    return std::nullopt;
}

}  // namespace velmora::engine
