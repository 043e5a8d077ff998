#pragma once

#include <string>
#include <string_view>

namespace velmora::desktop {

// The light variant of a GTK theme as the user's settings or GTK_THEME name it ("Name" or
// "Name:variant"): a dark variant (":dark", or a name ending in "-dark", in any letter case) is
// taken off, any other name stays. The web UI has one light look, and the window's own parts
// (its menu bar, the file dialogs) keep to it.
std::string light_theme(std::string_view theme);

}  // namespace velmora::desktop
