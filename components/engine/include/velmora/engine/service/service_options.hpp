#pragma once

#include <string>
#include <string_view>

namespace velmora::engine {

// The app version every request to the online service carries ("x-app-version").
inline constexpr std::string_view kAppVersion = "0.1.12";

// The online service's address: "https://" and the service host of the one host table.
std::string default_service_base();

// The public Ed25519 key that the service's configuration is signed with, as 43 base64url
// characters. Only the public half is ever part of the app.
inline constexpr std::string_view kConfigKey = "aqfLYiJpQ64UOo2O1wCVf3c_wQAIvv-MUkhdd597jR8";

}  // namespace velmora::engine
