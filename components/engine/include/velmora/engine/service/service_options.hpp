#pragma once

#include <string>
#include <string_view>

namespace velmora::engine {

// The app version every request to the online service carries ("x-app-version").
inline constexpr std::string_view kAppVersion = "0.1.12";

// The online service's address: "https://" and the service host of the one host table.
std::string default_service_base();

}  // namespace velmora::engine
