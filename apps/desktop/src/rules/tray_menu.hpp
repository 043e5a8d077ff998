#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine_link.hpp"

namespace velmora::desktop {

// "less than a minute left", "about {} min left" or "about {} h left".
std::string time_left_text(std::int64_t seconds);

// The tray's status line for an engine status.
std::string status_line(const EngineStatus& status);

// One entry of the tray menu; a separator has no id and no text.
struct TrayItem {
    std::string id;
    std::string text;
    bool enabled = true;
    bool separator = false;

    bool operator==(const TrayItem&) const = default;
};

// The tray menu, top to bottom: the status line, today's moves (at most five, when given), the
// everyday actions, settings and quit. Without a status only settings and quit remain.
// `country_name` gives a country's display name, none for a code the table does not know.
std::vector<TrayItem> tray_menu_items(
    const std::optional<EngineStatus>& status, const std::optional<std::vector<RankMove>>& moves,
    const std::function<std::optional<std::string>(std::string_view)>& country_name);

// Today's moves for the tray from the answer of the engine's "overview" operation, its JSON text
// (read once, without a JSON value of the whole answer): its lists "entered", "up" and "down" in
// this order, each in the answer's order. A move without whole product and query ids is left
// out; a rank that is not a whole number counts as none; a text that is not an object gives none.
std::vector<RankMove> moves_from_overview(std::string_view overview);

// The page a "go:{product}:{query}" menu id opens, none for any other id or too few pieces.
std::optional<std::string> page_for_menu_id(std::string_view id);

}  // namespace velmora::desktop
