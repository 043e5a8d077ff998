#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::engine {

// Where an app stood in one App Store answer.
struct RankPlace {
    enum class Kind : std::uint8_t { placed, not_in_results, not_known };
    Kind kind = Kind::not_known;
    std::uint32_t place = 0;  // 1-based, when placed

    static RankPlace at(std::uint32_t place) { return {Kind::placed, place}; }
    static RankPlace outside() { return {Kind::not_in_results, 0}; }
    static RankPlace unknown() { return {Kind::not_known, 0}; }
    bool operator==(const RankPlace&) const = default;
};

// The four rank events a search can raise for one app.
enum class RankEvent : std::uint8_t { entered_top, left_top, moved, left_results };

std::string_view rank_event_type(RankEvent event);

// The App Store rule: at most one event for the move from `before` to `after` under the
// thresholds `top` and `move`.
std::optional<RankEvent> decide_rank_event(RankPlace before, RankPlace after, std::uint32_t top,
                                           std::uint32_t move);

// The Google Play rule over optional 1-based places (absent: not in the list).
std::optional<RankEvent> decide_play_event(std::optional<std::int64_t> before,
                                           std::optional<std::int64_t> after, std::int64_t top,
                                           std::int64_t move);

// Thresholds from a rule value (none when the rule is missing). A value that is not a number
// counts as 0; out-of-range values are clamped before the conversion.
std::uint32_t app_store_threshold(std::optional<double> value);
std::int64_t play_top_threshold(std::optional<double> value);
// The Google Play move threshold is never below 2 (2 also when the rule is missing).
std::int64_t play_move_threshold(std::optional<double> value);

// Whether a rating fell by at least `value` (with an allowance of 1e-9); never for value <= 0.
bool rating_drop_due(double previous, double now, double value);
// The value rounded to two decimals, halves away from zero (4.125 -> 4.13).
double round_two(double value);

// The suggestion event for the typed letters before (P) and today (T), or none.
std::optional<std::string_view> decide_suggest_event(std::optional<std::int64_t> before,
                                                     std::optional<std::int64_t> today);

}  // namespace velmora::engine
