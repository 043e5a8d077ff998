#pragma once

#include <filesystem>

namespace velmora::engine {

// The database file of a data folder.
std::filesystem::path database_path(const std::filesystem::path& data_dir);

}  // namespace velmora::engine
