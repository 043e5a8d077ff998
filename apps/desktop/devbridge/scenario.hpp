#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::devbridge {

// Prepares a data folder before the bridge's engine opens it:
// - "fresh": nothing (a new install);
// - "onboarded": the first-run guide is done;
// - "existing": the app "Calmly" is in the library with the United States and France, the
//   guide not done;
// - "tracked": that app with "breathing app" and "sleep timer" in both countries, the guide
//   done (the checks of the keywords are queued);
// - "damaged": one backup exists, then the database's first bytes are overwritten.
// Answers the failure's text; empty when done.
std::string prepare_scenario(const std::filesystem::path& data_folder, std::string_view name);

}  // namespace velmora::devbridge
