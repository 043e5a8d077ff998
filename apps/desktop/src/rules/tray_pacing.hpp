#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace velmora::desktop {

// When the tray menu is rebuilt: at most once a second after "slowed", "library", "network" or
// "finished", at most every 20 s after anything else (a pass without an event included).
class TrayPacing {
  public:
    using Time = std::chrono::steady_clock::time_point;
    explicit TrayPacing(Time start) : last_refresh_(start) {}

    // Whether a pass with this event type (none: no event, or no text type) rebuilds the menu now.
    bool due(std::optional<std::string_view> type, Time now) const;
    void refreshed(Time now) { last_refresh_ = now; }
    Time last_refresh() const { return last_refresh_; }

  private:
    Time last_refresh_;
};

}  // namespace velmora::desktop
