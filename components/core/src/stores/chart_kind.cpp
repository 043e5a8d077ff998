/*
 * Maps chart kinds to names and back; the reverse lookup compares against the output of the
 * forward one, so a name is spelled in one place.
 */
#include "velmora/core/stores/chart_kind.hpp"

namespace velmora::core {

std::string_view chart_kind_name(ChartKind kind) {
    switch (kind) {
        case ChartKind::free:
            return "free";
        case ChartKind::paid:
            return "paid";
        case ChartKind::grossing:
            return "grossing";
    }
    // Reached when no case names the value.
    return "free";
}

std::optional<ChartKind> parse_chart_kind(std::string_view name) {
    for (const ChartKind kind : chart_kinds_in_name_order) {
        if (chart_kind_name(kind) == name) {
            return kind;
        }
    }
    return std::nullopt;
}

}  // namespace velmora::core
