#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

namespace velmora::desktop {

// The page a menu item or a notification asked for, until the UI takes it. It is handed over
// once and only while it is less than 600 s old.
class PendingPage {
  public:
    using Time = std::chrono::steady_clock::time_point;

    // Keeps `page` in place of what was pending; the number that `forget` names it by.
    std::uint64_t store(nlohmann::json page, Time now);
    // Takes the page out (nothing is pending afterwards); null when none or too old.
    nlohmann::json take(Time now);
    // Drops the page stored as `stored` (a loaded page went there at once), not one stored since.
    void forget(std::uint64_t stored);

  private:
    struct Held {
        nlohmann::json page;
        Time at;
        std::uint64_t number = 0;
    };
    std::mutex mutex_;
    std::optional<Held> page_;
    std::uint64_t stores_ = 0;
};

// The page of a "notify" event's product, none when `productId` is not a whole number within
// the signed 64-bit range.
std::optional<nlohmann::json> notify_page(const nlohmann::json& event);

}  // namespace velmora::desktop
