/*
 * Finds the folder of recorded answers and reads files from it; the presence check and the skip
 * message both ask fixtures_dir(), so they speak of the same path.
 */
#include "velmora/testing/fixtures.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace velmora::testing {

std::filesystem::path fixtures_dir() {
    const char* dir = std::getenv("VELMORA_FIXTURES");
    return dir != nullptr ? std::filesystem::path(dir)
                          : std::filesystem::path("../shared/fixtures");
}

bool fixtures_present() {
    std::error_code error;
    // The error_code form answers false for an unreadable path instead of throwing.
    return std::filesystem::is_directory(fixtures_dir(), error);
}

std::string fixtures_missing() {
    return "the recorded store answers are not in " + fixtures_dir().string() +
           " (set VELMORA_FIXTURES to their folder to run this test)";
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // The failure does not stop the function, which still returns a string.
    EXPECT_TRUE(in.good()) << "cannot read " << path;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace velmora::testing
