#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace velmora::desktop {

// "velmora.YYYY-MM-DD.log" for the UTC day of `unix_secs`.
std::string log_file_name(long long unix_secs);

// Before a new day's file is opened: the older log files (by creation time) to delete so that
// at most `keep` of them remain.
std::vector<std::filesystem::path> log_files_to_remove(const std::filesystem::path& folder,
                                                       std::size_t keep = 6);

}  // namespace velmora::desktop
