/*
 * Compares the time since the last rebuild with a limit chosen by event type; `due` changes
 * nothing, so the caller must report a rebuild through `refreshed`.
 */
#include "rules/tray_pacing.hpp"

namespace velmora::desktop {

bool TrayPacing::due(std::optional<std::string_view> type, Time now) const {
    auto elapsed = now - last_refresh_;
    if (type &&
        (*type == "slowed" || *type == "library" || *type == "network" || *type == "finished")) {
        return elapsed >= std::chrono::seconds(1);
    }
    return elapsed >= std::chrono::seconds(20);
}

}  // namespace velmora::desktop
