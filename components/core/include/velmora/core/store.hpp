#pragma once

#include <cstdint>

namespace velmora::core {

// The store an app lives in. The numbers are the declaration order; the text forms are "ios" and
// "play", used in the database, in stored JSON and in API arguments alike.
enum class Store : std::uint8_t { ios = 0, play = 1 };

// The device whose App Store search a tracked query stands for: "iphone", "ipad" or "mac".
enum class Platform : std::uint8_t { iphone = 0, ipad = 1, mac = 2 };

}  // namespace velmora::core
