#include "velmora/testing/fixtures.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace velmora::testing {

std::filesystem::path fixtures_dir() {
    const char* dir = std::getenv("VELMORA_FIXTURES");
    return dir != nullptr ? std::filesystem::path(dir) : std::filesystem::path("../shared/fixtures");
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << "cannot read " << path;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace velmora::testing
