#pragma once

#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

namespace velmora::desktop {

// The page a menu item or a notification asked for, until the UI takes it. It is handed over
// once and only while it is less than 600 s old.
class PendingPage {
  public:
    using Time = std::chrono::steady_clock::time_point;

    void store(nlohmann::json page, Time now);
    // Takes the page out (nothing is pending afterwards); null when none or too old.
    nlohmann::json take(Time now);

  private:
    std::mutex mutex_;
    std::optional<std::pair<nlohmann::json, Time>> page_;
};

// The page of a "notify" event's product, none when `productId` is not a whole number within
// the signed 64-bit range.
std::optional<nlohmann::json> notify_page(const nlohmann::json& event);

}  // namespace velmora::desktop
