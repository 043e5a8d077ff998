/*
 * Looks at folders and files for tests, turning errors into test failures rather than exceptions.
 */
#include "velmora/testing/folder_names.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace velmora::testing {

std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // An error on opening or on any advance ends the loop; the names gathered until then are still
    // returned, beside the failure.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    EXPECT_FALSE(ec) << folder << ": " << ec.message();
    // Directory order is unspecified, so tests need the sort to compare lists.
    std::sort(names.begin(), names.end());
    return names;
}

mode_t mode_of(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        ADD_FAILURE() << file << ": " << std::strerror(errno);
        return 0;
    }
    return st.st_mode & 07777;
}

}  // namespace velmora::testing
