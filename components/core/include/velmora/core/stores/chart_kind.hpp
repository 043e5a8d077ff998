#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velmora::core {

// The App Store top charts.
enum class ChartKind : std::uint8_t { free = 0, paid = 1, grossing = 2 };

// The kinds in the order the timeline and the chart lists go through them: free, grossing, paid.
inline constexpr std::array<ChartKind, 3> chart_kinds_in_name_order = {
    ChartKind::free, ChartKind::grossing, ChartKind::paid};

// The kind as stored and as the chart jobs name it: "free", "paid", "grossing".
std::string_view chart_kind_name(ChartKind kind);
// The kind named so (exact text), or none.
std::optional<ChartKind> parse_chart_kind(std::string_view name);

}  // namespace velmora::core
