#pragma once

#include <filesystem>
#include <string>

namespace velmora::testing {

// The folder of recorded store answers (VELMORA_FIXTURES, set by the build for every test).
std::filesystem::path fixtures_dir();

// The whole content of a file, read as bytes; fails the calling test when it cannot be read.
std::string read_file(const std::filesystem::path& path);

}  // namespace velmora::testing
