#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "engine/engine_link.hpp"
#include "velmora/core/time/clock.hpp"

namespace velmora::desktop {

// Where the forwarder's work goes; the shell wires these to the page, libnotify and the tray.
struct ForwarderSinks {
    std::function<void(const nlohmann::json&)> emit;
    std::function<void(const std::string& title, const std::string& body)> notify;
    std::function<void(nlohmann::json page)> store_page;
    std::function<bool()> has_tray;
    std::function<void()> refresh_tray;
};

// Receives engine events until the feed closes: each goes to the page unchanged (a gap in the
// feed as one {"type":"library"}); "notify" events also become notifications and leave their
// product's page pending; the tray is rebuilt at the paced rate, and at least once a minute.
void forward_events(EventFeed& feed, const ForwarderSinks& sinks, const core::Clock& clock);

}  // namespace velmora::desktop
