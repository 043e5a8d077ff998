#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace velmora::testing {

// The names of what a folder holds (files, folders and links alike, "." and ".." left out),
// sorted by their bytes; fails the calling test when the folder cannot be read.
std::vector<std::string> names_in(const std::filesystem::path& folder);

// A file's permission bits with set-user-ID, set-group-ID and sticky (st_mode & 07777), through
// a link to what it names; fails the calling test, answering 0, when there is no such file.
mode_t mode_of(const std::filesystem::path& file);

}  // namespace velmora::testing
