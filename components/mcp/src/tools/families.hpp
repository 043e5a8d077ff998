#pragma once

#include <span>
#include <string_view>

#include "velmora/mcp/tools/frame.hpp"

namespace velmora::mcp {

// One tool's steps, run by the frame after the library is loaded.
using ToolFn = ToolAnswer (*)(ToolContext&);

struct ToolEntry {
    std::string_view name;
    ToolFn run;
};

// The tools of each family, in no particular order.
std::span<const ToolEntry> library_tools();
std::span<const ToolEntry> keyword_rank_tools();
std::span<const ToolEntry> keyword_change_tools();
std::span<const ToolEntry> research_tools();
std::span<const ToolEntry> discovery_tools();
std::span<const ToolEntry> page_tools();
std::span<const ToolEntry> chart_tools();
std::span<const ToolEntry> review_tools();
std::span<const ToolEntry> store_text_tools();
std::span<const ToolEntry> library_change_tools();
std::span<const ToolEntry> app_setting_tools();

}  // namespace velmora::mcp
